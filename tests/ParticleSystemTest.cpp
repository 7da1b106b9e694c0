// The particle system: emission counts by rate, bursts, looping, lifetime and the particle limit
// over fixed steps; seeded start positions and their flight; local and world space; one long
// Simulate against many small steps; playback states; child systems; the quads of the vertex
// buffer; scaled time; and authored values out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/ExposedClasses.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/binding/ScriptState.h"

namespace tw {
namespace {

// Runs particle systems in an `Engine`, through fixed steps or direct `Simulate` calls, and
// compares counts, positions, states and vertices with values worked out by hand. The fixture's
// `make` reseeds the engine's generator, configures a system on an inactive object and then
// switches it on, and `steps` advances the engine. Because of the reseeding, a test can replay the
// same random draws or give two systems identical ones. The last test takes the authored path
// instead, through stored JSON and scripts, to see bad values refused.
constexpr std::uint64_t Seed = 5;
// An eighth of a second is exact in binary, so eight steps add up to exactly one second and some
// times below can be compared with plain equality.
constexpr double Dt = 0.125;

class Particles : public ::testing::Test {
protected:
    // A playing system on a fresh object, set up by `setup` before it is switched on.
    ParticleSystem& make(const std::function<void(ParticleSystem&)>& setup, SceneObject* parent = nullptr,
                         const char* name = "sparks") {
        // Done on each call, so a second system made in the same test starts from the same draws
        // as the first, provided the first has finished drawing by then.
        engine.random.setSeed(Seed);
        SceneObject& o = engine.createObject(name, parent);
        // Switching on comes last so that `setup` can still decide what happens on awake, for
        // example by clearing `playOnAwake`.
        o.setActive(false);
        auto& s = o.addComponent<ParticleSystem>();
        // Neutral defaults: without emission and with a lifetime of 100 s, a count changes only
        // through what `setup` asks for.
        s.setEmissionRate(0);
        s.setMinStartLifetime(100);
        s.setMaxStartLifetime(100);
        setup(s);
        o.setActive(true);
        return s;
    }
    void steps(int n, double dt = Dt) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    Engine engine;
};

TEST_F(Particles, EmissionCountsOverFixedSteps) {
    struct Case {
        const char* name;
        std::function<void(ParticleSystem&)> setup;
        int afterEightSteps;  // one second
    };
    const Case cases[] = {
        {"rate 8 per second", [](ParticleSystem& s) { s.setEmissionRate(8); }, 8},
        {"a burst at the start", [](ParticleSystem& s) { s.setBursts({{0, 5}}); }, 5},
        {"two bursts", [](ParticleSystem& s) { s.setBursts({{0, 5}, {0.5f, 3}}); }, 8},
        {"a burst past the end of a run", [](ParticleSystem& s) { s.setBursts({{0, 5}, {6, 3}}); }, 5},
        {"a looping run of half a second repeats its burst",
         [](ParticleSystem& s) {
             // The burst fires at 0 s and again when the second run starts at 0.5 s, which makes 2
             // + 2. The run that would begin at 1 s has not added its burst after eight steps.
             s.setDuration(0.5f);
             s.setBursts({{0, 2}});
         },
         4},
        {"a single run stops emitting at its end",
         [](ParticleSystem& s) {
             // Emission lasts only for the half second of the run: 8 * 0.5 = 4 particles, which
             // then live on.
             s.setDuration(0.5f);
             s.looping = false;
             s.setEmissionRate(8);
         },
         4},
        {"a quarter-second lifetime keeps the two youngest",
         [](ParticleSystem& s) {
             // At 8 per second the particles are 0.125 s apart, so 0.25 s of lifetime holds 8 *
             // 0.25 = 2 of them.
             s.setEmissionRate(8);
             s.setMinStartLifetime(0.25f);
             s.setMaxStartLifetime(0.25f);
         },
         2},
        {"the particle limit",
         [](ParticleSystem& s) {
             // The burst fills two of the three places, leaving room for just one particle from
             // the rate.
             s.setEmissionRate(8);
             s.setBursts({{0, 2}});
             s.setMaxParticles(3);
         },
         3},
        {"not playing on awake", [](ParticleSystem& s) { s.setEmissionRate(8); s.playOnAwake = false; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& s = make(c.setup);
        steps(8);
        EXPECT_EQ(s.particleCount(), c.afterEightSteps);
        // Removed at once, so that later rows do not step this system along with their own.
        engine.destroyImmediate(s.sceneObject());
    }
}

// The seeded draws of one particle, in the order the system makes them.
struct Drawn {
    float lifetime, speed, size, tint;
    Vec3 dir;
};
// The calls have to mirror the system's own, in number and order, or all later values shift. That
// is why the lifetime is drawn although `make` sets both its ends to 100 and the result is known.
Drawn draw(Random& r, float speed0, float speed1, float size0, float size1) {
    Drawn d{};
    d.lifetime = r.range(100.0f, 100.0f);
    d.speed = r.range(speed0, speed1);
    d.size = r.range(size0, size1);
    d.tint = r.value();
    d.dir = r.onUnitSphere();
    return d;
}

// Starts lie on a sphere of radius 0.5 and fly outwards along the same direction, so one drawn
// direction gives both position and velocity.
TEST_F(Particles, SeededStartsFlyOutUnderGravity) {
    const Vec3 g{0, -10, 0};
    auto& s = make([&](ParticleSystem& p) {
        p.setBursts({{0, 3}});
        p.minStartSpeed = 1, p.maxStartSpeed = 3;
        p.setMinStartSize(0.5f); p.setMaxStartSize(1);
        p.setShapeRadius(0.5f);
        p.gravity = g;
        p.minStartColor = {1, 0, 0, 1}, p.maxStartColor = {0, 0, 1, 0.5f};
    });
    steps(4);
    // Starts from the seed that `make` used and is shared by all three particles, which must be
    // visited in the order they were emitted.
    Random replay(Seed);
    ASSERT_EQ(s.particleCount(), 3);
    const float t = 0.5f;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Drawn d = draw(replay, 1, 3, 0.5f, 1);
        const Particle& p = s.particles()[static_cast<std::size_t>(i)];
        // The exact formula for constant acceleration. After 0.5 s gravity accounts for -10 *
        // 0.125 = -1.25 in y. Adding up velocity step by step over the four steps would give
        // -0.9375 or -1.5625, far outside the tolerance, so the result must not depend on the step
        // size.
        Vec3 expected = d.dir * 0.5f + d.dir * (d.speed * t) + g * (0.5f * t * t);
        EXPECT_NEAR(p.position.x, expected.x, 1e-4);
        EXPECT_NEAR(p.position.y, expected.y, 1e-4);
        EXPECT_NEAR(p.position.z, expected.z, 1e-4);
        EXPECT_NEAR(p.velocity.y, d.dir.y * d.speed - 10 * t, 1e-4);
        EXPECT_EQ(p.size, d.size);
        EXPECT_FLOAT_EQ(p.age, t);
        // A single draw blends all colour channels between the two start colours. A tint of 0.4
        // would give red 0.6, blue 0.4 and alpha 0.8.
        EXPECT_NEAR(p.color.r, 1 - d.tint, 1e-6);
        EXPECT_NEAR(p.color.b, d.tint, 1e-6);
        EXPECT_NEAR(p.color.a, 1 - 0.5f * d.tint, 1e-6);
    }
}

// Compares 16 spans of 0.125 s with one of 2 s. Neither system plays on awake, so time passes for
// them only through `Simulate`.
TEST_F(Particles, OneLongSimulateMatchesManySmallSteps) {
    auto setup = [](ParticleSystem& p) {
        p.setEmissionRate(8);
        p.setBursts({{0.25f, 4}});
        p.gravity = {0, -3, 1};
        p.playOnAwake = false;
    };
    auto& stepped = make(setup, nullptr, "stepped");
    stepped.Play();
    // The last argument keeps the run going; restarting at each call would leave only the final
    // 0.125 s.
    for (int i = 0; i < 16; ++i) stepped.Simulate(static_cast<float>(Dt), true, false);
    // Made only after the first system has finished, because `make` reseeds the generator: both
    // then draw the same numbers, and particles can be compared index by index.
    auto& whole = make(setup, nullptr, "whole");
    whole.Simulate(2.0f);
    ASSERT_EQ(stepped.particleCount(), 8 * 2 + 4);
    ASSERT_EQ(whole.particleCount(), stepped.particleCount());
    for (std::size_t i = 0; i < whole.particles().size(); ++i) {
        SCOPED_TRACE(i);
        const Particle &a = stepped.particles()[i], &b = whole.particles()[i];
        EXPECT_NEAR(a.position.x, b.position.x, 1e-3);
        EXPECT_NEAR(a.position.y, b.position.y, 1e-3);
        EXPECT_NEAR(a.position.z, b.position.z, 1e-3);
        EXPECT_NEAR(a.age, b.age, 1e-5);
    }
    EXPECT_TRUE(whole.isPaused()) << "Simulate leaves the system paused";
    // A span far beyond every lifetime leaves only what the last lifetime holds.
    whole.Simulate(1e6f, true, false);
    // Particles live for 100 s, so the rate leaves 8 * 100 = 800. Twenty runs of 5 s fit into that
    // time with a burst of 4 each, another 80, for 880 in total.
    EXPECT_EQ(whole.particleCount(), 8 * 100 + 20 * 4) << "the rate's last 100 s and the twenty runs' bursts in them";
}

TEST_F(Particles, LocalParticlesMoveWithTheirObjectWorldOnesStayBehind) {
    for (auto space : {ParticleSimulationSpace::Local, ParticleSimulationSpace::World}) {
        SCOPED_TRACE(static_cast<int>(space));
        auto& s = make([&](ParticleSystem& p) {
            p.setBursts({{0, 1}});
            p.minStartSpeed = p.maxStartSpeed = 0;
            p.simulationSpace = space;
        });
        // Set before the first step, so the burst is emitted at x = 10; the move to 20 comes after
        // it.
        s.sceneObject().localPosition = {10, 0, 0};
        steps(1);
        s.sceneObject().localPosition = {20, 0, 0};
        ParticleVertexBuffer buffer;
        s.fillVertexBuffer(buffer);
        // Vertices 0 and 2 are opposite corners of the quad, so their midpoint is the particle's
        // centre. The buffer is in world coordinates for both spaces, with local particles already
        // moved by their object.
        Vec3 centre = (buffer.vertices[0].position + buffer.vertices[2].position) * 0.5f;
        EXPECT_NEAR(centre.x, space == ParticleSimulationSpace::Local ? 20 : 10, 1e-5);
        engine.destroyImmediate(s.sceneObject());
    }
}

TEST_F(Particles, TheVertexBufferHoldsOneTintedQuadPerParticle) {
    auto& s = make([](ParticleSystem& p) {
        p.setBursts({{0, 2}});
        p.minStartSpeed = p.maxStartSpeed = 0;
        p.setMinStartSize(2); p.setMaxStartSize(2);
        p.minStartColor = p.maxStartColor = {1, 1, 1, 1};
        p.setMinStartLifetime(1); p.setMaxStartLifetime(1);
        p.colorOverLifetime.addKey(0, {1, 1, 1, 1});
        p.colorOverLifetime.addKey(1, {0, 0.5f, 1, 0});
    });
    steps(2);  // half the lifetime
    const ParticleVertexBuffer& b = s.vertexBuffer();
    ASSERT_EQ(b.vertices.size(), 8u);
    ASSERT_EQ(b.indices.size(), 12u);
    // Two triangles share the diagonal from corner 0 to corner 2, and the second particle repeats
    // the pattern with 4 added.
    EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const Vec2 uvs[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A size of 2 is the full side length, so the corners lie 1 away from the centre, which rests
    // at the origin.
    const Vec3 corners[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (int v = 0; v < 8; ++v) {
        SCOPED_TRACE(v);
        const ParticleVertex& x = b.vertices[static_cast<std::size_t>(v)];
        EXPECT_EQ(x.uv, uvs[v % 4]);
        EXPECT_EQ(x.position, corners[v % 4]);
        // Two steps make an age of 0.25 s in a lifetime of 1 s, a quarter of the way between the
        // colour keys: red 1 - 0.25 = 0.75, green 1 - 0.5 * 0.25 = 0.875 and alpha 0.75.
        EXPECT_NEAR(x.color.r, 0.75f, 1e-5);
        EXPECT_NEAR(x.color.g, 0.875f, 1e-5);
        EXPECT_NEAR(x.color.b, 1, 1e-5);
        EXPECT_NEAR(x.color.a, 0.75f, 1e-5);
    }
    // Copied out because `b` is a reference to the system's own buffer and may change with the
    // steps that follow.
    std::uint64_t revision = b.revision;
    steps(10);  // both died
    EXPECT_TRUE(s.vertexBuffer().vertices.empty());
    // The revision has to grow even though the buffer ends up empty, or someone watching it would
    // keep the old quads.
    EXPECT_GT(s.vertexBuffer().revision, revision);
}

TEST_F(Particles, PlayPauseStopAndClear) {
    auto& s = make([](ParticleSystem& p) {
        p.setEmissionRate(8);
        p.setMinStartLifetime(0.5f); p.setMaxStartLifetime(0.5f);
    });
    steps(4);
    EXPECT_TRUE(s.isPlaying());
    int alive = s.particleCount();
    float at = s.time();
    // While paused, neither the particles nor the clock may move, however often the engine steps.
    s.Pause();
    steps(4);
    EXPECT_TRUE(s.isPaused());
    EXPECT_FALSE(s.isPlaying());
    EXPECT_EQ(s.particleCount(), alive);
    EXPECT_EQ(s.time(), at);
    s.Play();
    steps(1);
    EXPECT_TRUE(s.isPlaying());
    // Playing a paused system resumes it: the time goes on from where it stood, in contrast to the
    // play after a stop further down.
    EXPECT_EQ(s.time(), at + static_cast<float>(Dt));
    s.Stop();
    EXPECT_FALSE(s.isEmitting());
    EXPECT_TRUE(s.isPlaying()) << "the living particles fly on";
    // Half a second, the full lifetime, so even the youngest particle has died. Only then does the
    // system count as stopped.
    steps(4);
    EXPECT_EQ(s.particleCount(), 0);
    EXPECT_TRUE(s.isStopped());
    s.Play();
    EXPECT_EQ(s.time(), 0) << "playing a stopped system starts a new run";
    steps(4);
    EXPECT_GT(s.particleCount(), 0);
    // The second argument also removes the living particles, so the system is stopped at once
    // instead of when they run out.
    s.Stop(true, true);
    EXPECT_EQ(s.particleCount(), 0);
    EXPECT_TRUE(s.isStopped());
}

TEST_F(Particles, ChildSystemsFollowWhenAsked) {
    auto& parent = make([](ParticleSystem& p) { p.setEmissionRate(8); });
    auto& child = make([](ParticleSystem& p) { p.setEmissionRate(8); }, &parent.sceneObject(), "child");
    ASSERT_EQ(parent.childSystems(), std::vector<ParticleSystem*>{&child});
    // Passing false limits the call to this system; by default the children are included, as the
    // next call shows.
    parent.Pause(false);
    EXPECT_TRUE(parent.isPaused());
    EXPECT_FALSE(child.isPaused());
    parent.Pause();
    EXPECT_TRUE(child.isPaused());
    // The engine is not stepped in this test, so the child can only gain particles through its
    // parent's `Simulate`. It gets none here and 8 from the call below that includes children.
    parent.Simulate(1, false, true);
    EXPECT_EQ(parent.particleCount(), 8);
    EXPECT_EQ(child.particleCount(), 0);
    parent.Simulate(1);
    EXPECT_EQ(child.particleCount(), 8);
    parent.Stop(true, true);
    EXPECT_TRUE(child.isStopped());
}

TEST_F(Particles, TheUpdateHookFollowsTheScaledTime) {
    struct Case {
        double timeScale;
        float time;
    };
    // One real second at half scale is 0.5 s for the system and gives 8 * 0.5 = 4 particles. At
    // scale 0 its clock stands still and nothing is emitted.
    for (const Case& c : {Case{1, 1}, Case{0.5, 0.5f}, Case{0, 0}}) {
        SCOPED_TRACE(c.timeScale);
        engine.time.timeScale = c.timeScale;
        auto& s = make([](ParticleSystem& p) { p.setEmissionRate(8); });
        steps(8);
        EXPECT_FLOAT_EQ(s.time(), c.time);
        EXPECT_EQ(s.particleCount(), static_cast<int>(8 * c.time));
        engine.destroyImmediate(s.sceneObject());
    }
}

// Three steps cover 0.375 s, which is about 3.75e29 runs of this length, so emission cannot work
// through them one by one and still finish.
TEST_F(Particles, ExtremeButValidValuesStayBounded) {
    // A run far shorter than a step, huge rates and spans: emission stops at the particle limit.
    auto& s = make([](ParticleSystem& p) {
        p.setDuration(1e-30f);
        p.setEmissionRate(1e30f);
        p.setBursts({{0, 1000}, {1e-31f, 7}});
        p.setMaxParticles(500);
    });
    steps(3);
    EXPECT_EQ(s.particleCount(), 500);
    // Close to the largest float and far beyond the 100 s lifetime: the earlier particles are
    // gone, and the emission fills the limit again without overflowing.
    s.Simulate(3e38f, false, false);
    EXPECT_EQ(s.particleCount(), 500);
    EXPECT_FALSE(std::isnan(s.particles().front().position.x));
}

// A minimum above the maximum is accepted and means the same range. The step of 0.125 s is shorter
// than the shortest lifetime, so all 50 particles are still there to be examined.
TEST_F(Particles, UpsideDownRangesDrawBetweenTheirEnds) {
    auto& s = make([](ParticleSystem& p) {
        p.setBursts({{0, 50}});
        p.minStartSpeed = 4, p.maxStartSpeed = 2;
        p.setMinStartLifetime(3); p.setMaxStartLifetime(2);
    });
    steps(1);
    ASSERT_EQ(s.particleCount(), 50);
    for (const Particle& p : s.particles()) {
        EXPECT_GE(p.lifetime, 2);
        EXPECT_LE(p.lifetime, 3);
        float speed = p.velocity.magnitude();
        // The small margin allows for rounding when the speed is computed back from the velocity
        // vector.
        EXPECT_GE(speed, 2 - 1e-4);
        EXPECT_LE(speed, 4 + 1e-4);
    }
}

TEST(ParticleAuthoring, OutOfRangeValuesAreRefusedNamingTheObjectAndField) {
    // Needed first: both the stored JSON and the script below refer to `ParticleSystem` by its
    // registered name.
    registerExposedClasses();
    Engine engine;
    struct Case {
        const char* fields;
        const char* message;
    };
    // The first row spells out the whole chain of object, component and field; the others look
    // only for the part that is their own. Malformed keys and enum names are refused in the same
    // way as numbers out of range.
    const Case cases[] = {
        {R"("duration": 0)", "object smoke: ParticleSystem.duration: ParticleSystem.duration must be a finite number above 0"},
        {R"("minStartLifetime": -1)", "ParticleSystem.minStartLifetime must be a finite number not below 0, got -1"},
        {R"("maxStartSize": -0.5)", "ParticleSystem.maxStartSize must be a finite number not below 0"},
        {R"("emissionRate": -3)", "ParticleSystem.emissionRate must be"},
        {R"("maxParticles": -1)", "ParticleSystem.maxParticles must be"},
        {R"("bursts": [{"time": -1, "count": 2}])", "ParticleSystem.bursts time must be"},
        {R"("bursts": [{"time": 0, "count": -2}])", "ParticleSystem.bursts count must be"},
        {R"("bursts": [{"at": 0}])", "a burst has no key at"},
        {R"("simulationSpace": "Screen")", "no enum member named Screen (Local, World)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::string json = std::string(R"({"objects": [{"name": "smoke", "components": [{"type": "ParticleSystem", "fields": {)") +
                           c.fields + "}}]}]}";
        try {
            ObjectTemplate::fromJson(json, "smoke.json")->instantiate(engine, nullptr);
            ADD_FAILURE() << "no error";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // The valid counterpart with the same kinds of fields, which must load without an error. With
    // the rate at 0, the six particles after one step can only come from the burst.
    auto roots = ObjectTemplate::fromJson(R"({"objects": [{"name": "smoke", "components": [{"type": "ParticleSystem",
        "fields": {"duration": 2, "looping": false, "bursts": [{"time": 0, "count": 6}], "emissionRate": 0,
        "simulationSpace": "World", "colorOverLifetime": [{"time": 0, "color": [1, 0, 0]}]}}]}]})",
                                          "smoke.json")
                     ->instantiate(engine, nullptr);
    auto* s = roots.at(0)->getComponent<ParticleSystem>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->simulationSpace, ParticleSimulationSpace::World);
    engine.step(0.1);
    EXPECT_EQ(s->particleCount(), 6);

    // The scripts get the same errors, and Simulate refuses a negative span.
    ScriptState state;
    state.exportTypes();
    // `ps` is a global of the script state, so the two failing snippets below can use it again.
    state.doString("ps = SceneObject.Find('smoke'):GetComponent('ParticleSystem') ps:Simulate(0.5, true, false)", "=ok");
    EXPECT_THROW(state.doString("ps:Simulate(-1)", "=bad"), ScriptError);
    EXPECT_THROW(state.doString("ps.duration = -2", "=bad"), ScriptError);
    // The duration is still the stored 2: a refused assignment leaves the old value in place.
    EXPECT_EQ(s->duration(), 2);
}

}  // namespace
}  // namespace tw
