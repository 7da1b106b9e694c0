// Effect costs, each against a baseline doing the same work by hand in the same run:
// - 10,000 live particles stepped by one frame and written into the vertex buffer, against a plain
//   loop that integrates 10,000 positions under gravity and writes their quads;
// - 1,000 running effect components (item pieces, flash stars and follow effects in equal parts)
//   stepped by one engine frame, against 1,000 components whose per-frame hook only writes the same
//   transform parts.
#include <benchmark/benchmark.h>

#include <vector>

#include "effects/CFlashStar.h"
#include "effects/CFollowEffect.h"
#include "effects/CLihuaItemEffect.h"
#include "platform/engine/Engine.h"
#include "platform/particles/ParticleSystem.h"

namespace tw {
namespace {

constexpr int Particles = 10000;
constexpr float Frame = 1.0f / 60;
const Vec3 Gravity{0, -9.81f, 0};

void BM_ParticleSystemStepAndFill(benchmark::State& state) {
    Engine engine;
    auto& o = engine.createObject("sparks");
    o.setActive(false);
    auto& s = o.addComponent<ParticleSystem>();
    s.setMaxParticles(Particles);
    s.setEmissionRate(0);
    s.setBursts({{0, Particles}});
    s.setMinStartLifetime(1e6f);
    s.setMaxStartLifetime(1e6f);
    s.minStartSpeed = 1, s.maxStartSpeed = 3;
    s.gravity = Gravity;
    s.simulationSpace = ParticleSimulationSpace::World;
    s.playOnAwake = false;
    o.setActive(true);
    s.Simulate(Frame);
    if (s.particleCount() != Particles) state.SkipWithError("the burst did not fill the system");
    ParticleVertexBuffer buffer;
    for (auto _ : state) {
        s.Simulate(Frame, false, false);
        s.fillVertexBuffer(buffer);
        benchmark::DoNotOptimize(buffer.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * Particles);
}
BENCHMARK(BM_ParticleSystemStepAndFill);

void BM_PlainParticleLoop(benchmark::State& state) {
    std::vector<Vec3> position(Particles), velocity(Particles);
    std::vector<float> size(Particles, 1);
    for (int i = 0; i < Particles; ++i) velocity[static_cast<std::size_t>(i)] = {0.001f * static_cast<float>(i), 1, 0};
    ParticleVertexBuffer buffer;
    buffer.vertices.resize(4 * Particles);
    const Color white{1, 1, 1, 1};
    const Vec3 right{1, 0, 0}, up{0, 1, 0};
    for (auto _ : state) {
        Vec3 fall = Gravity * (0.5f * Frame * Frame), pull = Gravity * Frame;
        ParticleVertex* v = buffer.vertices.data();
        for (std::size_t i = 0; i < Particles; ++i) {
            position[i] = position[i] + velocity[i] * Frame + fall;
            velocity[i] = velocity[i] + pull;
            float h = size[i] * 0.5f;
            Vec3 r = right * h, u = up * h, at = position[i];
            v[0] = {at - r - u, {0, 0}, white};
            v[1] = {at + r - u, {1, 0}, white};
            v[2] = {at + r + u, {1, 1}, white};
            v[3] = {at - r + u, {0, 1}, white};
            v += 4;
        }
        benchmark::DoNotOptimize(buffer.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * Particles);
}
BENCHMARK(BM_PlainParticleLoop);

constexpr int Components = 1000;

// The baseline: a per-frame hook writing what the effects write, a position and a rotation.
class TransformWriter : public SceneComponent {
public:
    void Update() override {
        SceneObject& o = sceneObject();
        o.setPosition(o.position() + Vec3{0.01f, -0.02f, 0});
        o.localRotation = o.localRotation.get() * Quat::fromEuler({0, 0, 1});
    }
};

void BM_EffectComponents(benchmark::State& state) {
    Engine engine;
    engine.random.setSeed(1);
    auto& root = engine.createObject("effects");
    std::vector<CFollowEffect*> followers;
    for (int i = 0; i < Components; ++i) {
        auto& o = engine.createObject("fx", &root);
        o.setActive(false);
        switch (i % 3) {
        case 0: {
            auto& e = o.addComponent<CLihuaItemEffect>();
            e.minDuration = e.maxDuration = 1e9f;
            e.minCastSpeed = 1, e.maxCastSpeed = 2;
            e.minRotateSpeed = 1, e.maxRotateSpeed = 2;
            e.minGravity = e.maxGravity = 0.5f;
            break;
        }
        case 1: {
            auto& s = o.addComponent<CFlashStar>();
            s.minDuration = s.maxDuration = 1e9f;
            s.minInitScale = s.maxInitScale = 1;
            s.minRotateSpeed = 10, s.maxRotateSpeed = 20;
            break;
        }
        default:
            followers.push_back(&o.addComponent<CFollowEffect>());
        }
        o.setActive(true);
    }
    engine.step(0);
    for (CFollowEffect* f : followers) f->SetValid(true);
    int frames = 0;
    for (auto _ : state) {
        engine.step(Frame);
        // A follow effect switches itself off after two seconds: restart the runs in time.
        if (++frames == 100) {
            state.PauseTiming();
            frames = 0;
            for (CFollowEffect* f : followers) f->SetValid(true);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * Components);
}
BENCHMARK(BM_EffectComponents);

void BM_TransformWritingHooks(benchmark::State& state) {
    Engine engine;
    auto& root = engine.createObject("effects");
    for (int i = 0; i < Components; ++i) engine.createObject("fx", &root).addComponent<TransformWriter>();
    engine.step(0);
    for (auto _ : state) engine.step(Frame);
    state.SetItemsProcessed(state.iterations() * Components);
}
BENCHMARK(BM_TransformWritingHooks);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
