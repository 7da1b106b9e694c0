// Starting and completing tweens allocates nothing once the tweening library's pools are warm.
// A test binary of its own: it replaces the global operator new to count allocations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "platform/tweening/TweenManager.h"

namespace {
// Counts calls to the replaced operator new in this whole binary; the tests compare two readings,
// so what ran before the first reading does not matter.
long allocations = 0;
}

// The default array form of new calls this one, so arrays are counted too. malloc may return null
// for a size of 0, hence the request for 1 byte.
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

struct Target {
    float x = 0;
    int completions = 0;
};

// Each tween is completed before the next one starts, so at most one of them is alive here at a
// time.
void startAndComplete(TweenManager& tweens, Target& t, int count) {
    for (int i = 0; i < count; ++i) {
        Target* p = &t;
        tweens.to([p] { return p->x; }, [p](float v) { p->x = v; }, 10.0f, 0.5)
            .setEase(TweenEase::OutBack)
            .setLoops(2, TweenLoopType::Yoyo)
            .onComplete([p] { ++p->completions; })
            .complete();
    }
}

void startAndPlayOut(TweenManager& tweens, Target& t, int count) {
    for (int i = 0; i < count; ++i) {
        Target* p = &t;
        tweens.to([p] { return p->x; }, [p](float v) { p->x = v; }, static_cast<float>(i), 0.1 + 0.001 * i)
            .setDelay(0.05)
            .onUpdate([p] { p->x += 0; })
            .onComplete([p] { ++p->completions; });
    }
    // One second in 60 steps, long enough for the longest tween to finish inside this call.
    for (int frame = 0; frame < 60; ++frame) tweens.advance(1.0 / 60, 1.0 / 60);
}

TEST(TweenAllocation, StartingAndCompletingAllocatesNothingOnceWarm) {
    Random random(1);
    TweenManager tweens(random);
    Target t;
    startAndComplete(tweens, t, 10);
    long before = allocations;
    startAndComplete(tweens, t, 1000);
    EXPECT_EQ(allocations - before, 0);
    EXPECT_EQ(t.completions, 1010);
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST(TweenAllocation, PlayingTweensOutAllocatesNothingOnceWarm) {
    Random random(1);
    TweenManager tweens(random);
    Target t;
    startAndPlayOut(tweens, t, 300);  // grows the pool to 300 records
    ASSERT_EQ(t.completions, 300);
    long before = allocations;
    for (int round = 0; round < 5; ++round) startAndPlayOut(tweens, t, 300);
    EXPECT_EQ(allocations - before, 0);
    // 300 from warming up and 5 rounds of 300.
    EXPECT_EQ(t.completions, 1800);
}

}  // namespace
}  // namespace tw
