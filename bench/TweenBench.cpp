// Tweening costs, each against its baseline in the same run:
//   10,000 live float tweens advancing one frame  vs  a plain loop applying the same ease function
//     to 10,000 floats, each with its own time, start and change (the work a tween does, bare)
//   the same tweens tied to target objects (a liveness check each)  vs  the same baseline
//   starting and completing one tween from C++  (and its allocations once the pools are warm)
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/tweening/TweenManager.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

constexpr int Count = 10000;
constexpr double Frame = 1.0 / 60;
// Long enough that no tween ends while the benchmark runs.
constexpr double Duration = 1e7;

void BM_Tween_BaselineEaseLoop10k(benchmark::State& st) {
    std::vector<float> out(Count), start(Count), change(Count);
    std::vector<double> elapsed(Count), duration(Count);
    for (int i = 0; i < Count; ++i) {
        start[i] = static_cast<float>(i);
        change[i] = 10;
        duration[i] = Duration + i;
    }
    const TweenEase ease = st.range(0) ? TweenEase::OutQuad : TweenEase::InOutElastic;
    for (auto _ : st) {
        for (int i = 0; i < Count; ++i) {
            elapsed[i] += Frame;
            float t = static_cast<float>(std::min(elapsed[i] / duration[i], 1.0));
            out[i] = start[i] + change[i] * evaluateEase(ease, t);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * Count);
}
BENCHMARK(BM_Tween_BaselineEaseLoop10k)->Arg(1)->Arg(0);

void BM_Tween_Advance10kFloatTweens(benchmark::State& st) {
    Random random(1);
    TweenManager tweens(random);
    std::vector<float> values(Count);
    const TweenEase ease = st.range(0) ? TweenEase::OutQuad : TweenEase::InOutElastic;
    for (int i = 0; i < Count; ++i) {
        float* p = &values[static_cast<std::size_t>(i)];
        *p = static_cast<float>(i);
        tweens.to([p] { return *p; }, [p](float v) { *p = v; }, *p + 10, Duration + i).setEase(ease);
    }
    for (auto _ : st) {
        tweens.advance(Frame, Frame);
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    if (tweens.activeCount() != static_cast<std::size_t>(Count)) st.SkipWithError("tweens ended");
    st.SetItemsProcessed(st.iterations() * Count);
}
BENCHMARK(BM_Tween_Advance10kFloatTweens)->Arg(1)->Arg(0);

void BM_Tween_Advance10kTargetedTweens(benchmark::State& st) {
    Engine engine;
    std::vector<SceneObject*> objects;
    for (int i = 0; i < Count; ++i) {
        SceneObject* o = &engine.createObject("o");
        engine.service<TweenManager>()
            .to([o] { return o->localPosition.get().x; }, [o](float v) { o->localPosition = withX(o->localPosition, v); }, 10.0f, Duration + i)
            .setTarget(*o);
        objects.push_back(o);
    }
    for (auto _ : st) {
        engine.service<TweenManager>().advance(Frame, Frame);
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed(st.iterations() * Count);
}
BENCHMARK(BM_Tween_Advance10kTargetedTweens);

void BM_Tween_StartAndComplete(benchmark::State& st) {
    Random random(1);
    TweenManager tweens(random);
    float x = 0;
    int completions = 0;
    auto once = [&] {
        float* p = &x;
        int* c = &completions;
        tweens.to([p] { return *p; }, [p](float v) { *p = v; }, 1.0f, 0.5)
            .setEase(TweenEase::OutBack)
            .onComplete([c] { ++*c; })
            .complete();
    };
    for (int i = 0; i < 16; ++i) once();  // warms the pools
    long before = allocations.load();
    for (auto _ : st) once();
    st.counters["allocations_per_tween"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(std::max<benchmark::IterationCount>(1, st.iterations()));
    if (completions != static_cast<int>(st.iterations()) + 16) st.SkipWithError("completions were lost");
}
BENCHMARK(BM_Tween_StartAndComplete);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
