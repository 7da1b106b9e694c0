#pragma once
// Random: the engine's pseudo-random generator (xoshiro128** seeded through splitmix64). The engine
// holds the shared one (Engine::random) that effects, widgets and tween shakes draw from; seeding it
// replays the same sequence on every platform and compiler, which tests rely on. A plain value:
// copy it to fork a sequence.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/engine/Math.h"

namespace tw {

class Random {
public:
    explicit Random(std::uint64_t seed = 0x7469646577656c6cULL) { setSeed(seed); }

    void setSeed(std::uint64_t seed) {
        for (auto& word : state_) {
            seed += 0x9e3779b97f4a7c15ULL;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            word = static_cast<std::uint32_t>((z ^ (z >> 31)) >> 16);
        }
        if (!(state_[0] | state_[1] | state_[2] | state_[3])) state_[0] = 1;
    }

    std::uint32_t next() {
        std::uint32_t result = rotl(state_[1] * 5, 7) * 9;
        std::uint32_t t = state_[1] << 9;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 11);
        return result;
    }

    // A float in [0, 1], both ends included.
    float value() { return static_cast<float>(next() >> 8) / static_cast<float>((1u << 24) - 1); }
    // A float in [min, max].
    float range(float min, float max) { return min + (max - min) * value(); }
    // An integer in [min, maxExclusive); min itself when the range is empty.
    int range(int min, int maxExclusive) {
        if (maxExclusive <= min) return min;
        auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - min);
        return static_cast<int>(min + static_cast<std::int64_t>((static_cast<std::uint64_t>(next()) * span) >> 32));
    }
    // A point on the unit sphere, uniformly spread.
    Vec3 onUnitSphere() {
        float z = range(-1.0f, 1.0f);
        float a = range(0.0f, 2 * static_cast<float>(M_PI));
        float r = std::sqrt(std::max(0.0f, 1 - z * z));
        return {r * std::cos(a), r * std::sin(a), z};
    }

private:
    static std::uint32_t rotl(std::uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
    std::uint32_t state_[4];
};

}  // namespace tw
