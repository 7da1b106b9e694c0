// Resource bundles and raycasts, each measured against a baseline doing the same work in the same run.
//
// Frames while a bundle loads: the main thread's frame time while a 50 MB bundle of 500 assets is
// read and decoded on the worker, one load after another, against an idle frame of the same scene
// (counters: mean and longest frame in microseconds, and the loads completed). The iteration time
// includes the millisecond between frames; the counters measure the frame alone.
// Raycasts: 10,000 rays against 1,000 box colliders through CGameUtils.Raycast, against the same
// rays cast with Bullet's own API on a Bullet world holding the same boxes.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/engine/Engine.h"
#include "platform/engine/ResourceBundle.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsWorld.h"
#include "resources/BundlePacker.h"
#include "util/CGameUtils.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

const std::string& bigBundle() {
    static const std::string path = [] {
        fs::path dir = fs::temp_directory_path() / ("tidewell-bench-bundle-" + std::to_string(::getpid()));
        fs::create_directories(dir / "src");
        std::mt19937 rng(7);
        std::string bytes(100 * 1024, '\0');
        for (int i = 0; i < 500; ++i) {
            for (auto& b : bytes) b = static_cast<char>(rng());
            std::ofstream(dir / "src" / ("asset" + std::to_string(i) + ".bin"), std::ios::binary) << bytes;
        }
        std::string out = (dir / "big.bundle").string();
        packBundle((dir / "src").string(), out);
        fs::remove_all(dir / "src");
        return out;
    }();
    return path;
}

// A scene of a few hundred objects with colliders, so a frame does some work.
void populate(Engine& e) {
    for (int i = 0; i < 200; ++i) {
        SceneObject& o = e.createObject("o" + std::to_string(i));
        o.localPosition = {static_cast<float>(i % 20) * 2, 0, static_cast<float>(i / 20) * 2};
        o.addComponent<BoxCollider>();
    }
}

void frames(benchmark::State& state, bool loading) {
    const std::string& path = bigBundle();
    Engine e;
    populate(e);
    ResourceBundleLoad load;
    bool active = false;
    double total = 0, longest = 0, longestCompletion = 0;
    long count = 0, loads = 0, over2ms = 0;
    for (auto _ : state) {
        if (loading && !active) {
            load = ResourceBundleLoad::start(path);
            active = true;
        }
        auto t0 = std::chrono::steady_clock::now();
        e.step(1.0 / 60);
        bool completed = false;
        if (active && load.isDone()) {
            benchmark::DoNotOptimize(load.bundle());
            active = false;
            completed = true;
            ++loads;
        }
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        total += us;
        over2ms += us > 2000;
        (completed ? longestCompletion : longest) = std::max(completed ? longestCompletion : longest, us);
        ++count;
        // Frames come a millisecond apart (outside the measured time), as paced frames leave the
        // worker time between them.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.counters["mean_us"] = total / static_cast<double>(count);
    state.counters["max_us"] = longest;
    state.counters["max_completion_us"] = longestCompletion;
    state.counters["loads"] = static_cast<double>(loads);
    state.counters["frames_over_2ms"] = static_cast<double>(over2ms);
}

void BM_IdleFrame(benchmark::State& state) { frames(state, false); }
void BM_FrameWhileBundleLoads(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_IdleFrame)->Iterations(2000);
BENCHMARK(BM_FrameWhileBundleLoads)->Iterations(2000);

struct RaySet {
    std::vector<Vec3> boxes;
    std::vector<Ray> rays;
    RaySet() {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> u(-50, 50);
        for (int i = 0; i < 1000; ++i) boxes.push_back({u(rng), u(rng), u(rng)});
        for (int i = 0; i < 10000; ++i) {
            Vec3 from{u(rng), u(rng), -80};
            Vec3 to{u(rng), u(rng), 80};
            rays.push_back({from, to - from});
        }
    }
};

const RaySet& raySet() {
    static const RaySet set;
    return set;
}

void BM_RaycastsThroughCGameUtils(benchmark::State& state) {
    const RaySet& set = raySet();
    Engine e;
    for (Vec3 p : set.boxes) {
        SceneObject& o = e.createObject("box");
        o.localPosition = p;
        o.addComponent<BoxCollider>().setSize({2, 2, 2});
    }
    e.step(1.0 / 60);
    long hits = 0;
    for (auto _ : state) {
        for (const Ray& r : set.rays) {
            CRayCastHit hit = CGameUtils::Raycast(r, CRayCastHit{}, 200, -1);
            hits += hit.isHit;
        }
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_RaycastsThroughBullet(benchmark::State& state) {
    const RaySet& set = raySet();
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (Vec3 p : set.boxes) {
        shapes.push_back(std::make_unique<btBoxShape>(btVector3(1, 1, 1)));
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(shapes.back().get());
        o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
        world.addCollisionObject(o.get());
        objects.push_back(std::move(o));
    }
    world.stepSimulation(1.0f / 60, 0);
    long hits = 0;
    for (auto _ : state) {
        for (const Ray& r : set.rays) {
            float len = std::sqrt(r.direction.x * r.direction.x + r.direction.y * r.direction.y + r.direction.z * r.direction.z);
            btVector3 from(r.origin.x, r.origin.y, r.origin.z);
            btVector3 dir(r.direction.x / len, r.direction.y / len, r.direction.z / len);
            btVector3 to = from + dir * 200;
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            world.rayTest(from, to, cb);
            if (cb.hasHit()) {
                ++hits;
                benchmark::DoNotOptimize(cb.m_hitPointWorld);
            }
        }
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
    for (auto& o : objects) world.removeCollisionObject(o.get());
}

BENCHMARK(BM_RaycastsThroughBullet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RaycastsThroughCGameUtils)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
