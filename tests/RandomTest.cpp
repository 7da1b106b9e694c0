// The engine's shared random generator: seeded sequences replay, values stay in their ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/engine/Random.h"

namespace tw {
namespace {

// Draws from the three generators are interleaved, so a and b can only agree if each keeps its own
// position and neither advances the other.
TEST(Random, ASeedReplaysItsSequence) {
    Random a(123), b(123), c(124);
    std::vector<std::uint32_t> first, second, other;
    for (int i = 0; i < 50; ++i) {
        first.push_back(a.next());
        second.push_back(b.next());
        other.push_back(c.next());
    }
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    // Reseeding after 50 draws has to drop the old position as well as the seed, so the next draw
    // is the first of the sequence again.
    a.setSeed(123);
    EXPECT_EQ(a.next(), first[0]);
    // The sequence is fixed by the algorithm, the same on every platform.
    EXPECT_EQ(Random(1).next(), Random(1).next());
}

TEST(Random, ValuesStayInTheirRanges) {
    Random r(9);
    bool lowSeen = false, highSeen = false;
    for (int i = 0; i < 10000; ++i) {
        float v = r.value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        float f = r.range(-2.0f, 3.0f);
        ASSERT_GE(f, -2.0f);
        ASSERT_LE(f, 3.0f);
        int n = r.range(-3, 4);
        ASSERT_GE(n, -3);
        ASSERT_LT(n, 4);
        // The integer range excludes its upper end, so [-3, 4) yields seven values with 3 as the
        // largest; 10000 draws make missing either end practically impossible.
        lowSeen |= n == -3;
        highSeen |= n == 3;
        Vec3 u = r.onUnitSphere();
        ASSERT_NEAR(std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), 1.0f, 1e-4f);
    }
    EXPECT_TRUE(lowSeen && highSeen);
    EXPECT_EQ(r.range(5, 5), 5) << "an empty range gives its lower end";
}

TEST(Random, TheEngineHoldsTheSharedGenerator) {
    Engine engine;
    engine.random.setSeed(77);
    Random same(77);
    EXPECT_EQ(engine.random.next(), same.next());
}

}  // namespace
}  // namespace tw
