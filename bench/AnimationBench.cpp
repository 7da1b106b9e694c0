// Sampling 1,000 animated objects per frame, against its baseline in the same run:
//   1,000 objects, each with an Animation playing a looping two-key clip of its local position,
//     advanced and sampled by the AnimationSystem (time, wrap, curve evaluation, blending, writes)
//   vs a plain loop writing the same positions: the same two-key lerp per object, written to the
//     same objects' local positions
// Timings wander on a shared machine; `tidewell_animation_bench --count baseline|sample` runs 100
// frames of one side between callgrind's instrumentation marks, for instruction counts:
//   valgrind --tool=callgrind --instr-atstart=no build/bench/tidewell_animation_bench --count sample
#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/animation/Animation.h"
#include "platform/animation/AnimationSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {
namespace {

constexpr int Objects = 1000;
constexpr double Frame = 1.0 / 60;
const char* const Clip = R"({"wrapMode": "Loop", "curves": [{"property": "position", "keys": [[0, [0, 0, 0]], [1, [100, 50, 0]]]}]})";

struct Baseline {
    Engine engine;
    std::vector<SceneObject*> objects;
    double time = 0;
    Baseline() {
        for (int i = 0; i < Objects; ++i) objects.push_back(&engine.createObject("o" + std::to_string(i)));
    }
    void frame() {
        const Vec3 from{0, 0, 0}, to{100, 50, 0};
        time += Frame;
        for (SceneObject* o : objects) {
            float t = static_cast<float>(std::fmod(time, 1.0));
            o->localPosition = Vec3{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t};
        }
    }
};

struct Sampled {
    Engine engine;
    AnimationSystem& system = engine.service<AnimationSystem>();
    Sampled() {
        auto clip = AnimationClip::fromJson("move", Clip);
        for (int i = 0; i < Objects; ++i) engine.createObject("o" + std::to_string(i)).addComponent<Animation>().setClip(clip);
        engine.step(0);
    }
    void frame() { system.advance(Frame); }
};

void BM_Animation_BaselinePlainLoop1000(benchmark::State& st) {
    Baseline b;
    for (auto _ : st) {
        b.frame();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Animation_BaselinePlainLoop1000);

void BM_Animation_Sample1000(benchmark::State& st) {
    Sampled s;
    for (auto _ : st) {
        s.frame();
        benchmark::ClobberMemory();
    }
    st.counters["players"] = static_cast<double>(s.system.playerCount());
}
BENCHMARK(BM_Animation_Sample1000);

template <class Side>
void count() {
    Side side;
    for (int i = 0; i < 10; ++i) side.frame();  // warm
    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < 100; ++i) side.frame();
    CALLGRIND_STOP_INSTRUMENTATION;
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--count") == 0) {
        if (std::strcmp(argv[2], "baseline") == 0) tw::count<tw::Baseline>();
        else tw::count<tw::Sampled>();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
