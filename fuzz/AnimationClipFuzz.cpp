// Fuzzes clip files. A read gives a clip whose curves have strictly increasing key times and sample
// to finite values at any time, and whose events a run of frames meets a bounded number of times in
// every wrap mode; or an AnimationError naming the clip.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ExposedClasses.h"
#include "platform/animation/AnimationClip.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "animation fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static bool registered = (registerExposedClasses(), true);
    (void)registered;
    std::shared_ptr<AnimationClip> clip;
    try {
        clip = AnimationClip::fromJson("fuzz", std::string(reinterpret_cast<const char*>(data), size));
    } catch (const AnimationError& e) {
        if (std::string(e.what()).rfind("AnimationClip 'fuzz': ", 0) != 0) fail(std::string("error not naming the clip: ") + e.what());
        return 0;
    }
    if (!(clip->length() >= 0) || !std::isfinite(clip->length())) fail("length " + std::to_string(clip->length()));
    for (const auto& curve : clip->curves()) {
        if (curve.keys.empty()) fail("a curve without keys");
        for (std::size_t i = 1; i < curve.keys.size(); ++i)
            if (!(curve.keys[i].time > curve.keys[i - 1].time)) fail("key times not increasing");
        int hint = 0;
        for (float t : {-1.0f, 0.0f, clip->length() * 0.37f, clip->length() * 0.5f, clip->length(), clip->length() + 1})
            for (int slot = 0; slot < curve.channels; ++slot)
                if (!std::isfinite(curve.evaluate(slot, t, hint))) fail("a non-finite sample");
    }
    for (WrapMode mode : {WrapMode::Once, WrapMode::Loop, WrapMode::PingPong, WrapMode::ClampForever}) {
        std::size_t met = 0;
        double t = 0;
        for (double dt : {0.01, 0.5, 3.0, 1000.0}) {
            eventsCrossed(*clip, mode, t, t + dt, t == 0, [&](const AnimationEvent&) { ++met; });
            t += dt;
        }
        if (met > 4 * 2 * 64 * clip->events().size()) fail("unbounded events");
    }
    return 0;
}
