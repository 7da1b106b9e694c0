// The flash star, the follow effect, the wire control and the real-time particle driver: their
// draws replayed from a seeded generator, their motion frame by frame, their edge ranges, and how
// scripts and scene files reach them.
#include <gtest/gtest.h>

#include "app/ExposedClasses.h"
#include "effects/CFlashStar.h"
#include "effects/CFollowEffect.h"
#include "effects/CRealTimeParticle.h"
#include "effects/CWireControl.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/physics/Colliders.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/Graphic.h"

namespace tw {
namespace {

// Steps the effect components through frames of chosen length and checks the state that each frame
// leaves behind. Random values are checked by seeding the engine's generator with this constant
// and repeating the same draws, in the same order, on a second generator. The fixtures build one
// object at a time and keep a pointer to it, so a test that loops over cases destroys the object
// before making the next. Real time comes from a clock variable the test advances, which lets game
// time and real time part when the time scale changes. The later tests reach the same components
// through scripts and scene files.
constexpr std::uint64_t Seed = 23;

void expectNear(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}
// A quaternion and its negation are the same rotation, hence the absolute value of the dot
// product. For unit quaternions that product is the cosine of half the angle between them, so the
// tolerance admits about half a degree.
void expectSameRotation(Quat a, Quat b) {
    EXPECT_NEAR(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1, 1e-5);
}

TEST(EulerAngles, TurnBackIntoTheSameRotation) {
    const Vec3 cases[] = {{0, 0, 0}, {10, 20, 30}, {-45, 170, -100}, {90, 30, 0}, {-90, 0, 60}, {359, 1, 181}};
    for (Vec3 e : cases) {
        SCOPED_TRACE(e.x);
        Quat q = Quat::fromEuler(e);
        // Compares rotations and not angles, because different triples can describe one rotation:
        // -45 has to come back as some value from 0 up to but not including 360.
        expectSameRotation(Quat::fromEuler(q.eulerAngles()), q);
        Vec3 back = q.eulerAngles();
        for (float a : {back.x, back.y, back.z}) {
            EXPECT_GE(a, 0);
            EXPECT_LT(a, 360);
        }
    }
    expectSameRotation(Quat::aboutZ(40), Quat::fromEuler({0, 0, 40}));
}

// Each pair goes to the min field and then the max field as given, so a test can pass a range
// upside down.
struct StarRanges {
    float delay[2], duration[2], scaleSpeed[2], initScale[2], rotateSpeed[2];
};

class FlashStar : public ::testing::Test {
protected:
    // Makes the star while its object is inactive, so the draws made on activation see the ranges
    // set here and not the defaults. The seed is set first so that those draws begin at the start
    // of the sequence. Each call overwrites the object pointer.
    CFlashStar& star(const StarRanges& r) {
        engine.random.setSeed(Seed);
        object = &engine.createObject("star");
        object->setActive(false);
        object->addComponent<Image>();
        auto& s = object->addComponent<CFlashStar>();
        s.minDelayTime = r.delay[0], s.maxDelayTime = r.delay[1];
        s.minDuration = r.duration[0], s.maxDuration = r.duration[1];
        s.minScaleSpeed = r.scaleSpeed[0], s.maxScaleSpeed = r.scaleSpeed[1];
        s.minInitScale = r.initScale[0], s.maxInitScale = r.initScale[1];
        s.minRotateSpeed = r.rotateSpeed[0], s.maxRotateSpeed = r.rotateSpeed[1];
        object->setActive(true);
        return s;
    }
    Engine engine;
    SceneObject* object = nullptr;
};

TEST_F(FlashStar, DrawsAlphaAngleThenTheFiveRangesInOrder) {
    // Upside-down ranges draw between their ends all the same.
    const StarRanges ranges{{0.5f, 0.25f}, {1, 2}, {-1, 1}, {0.5f, 1.5f}, {90, 10}};
    auto& s = star(ranges);
    // Each draw advances the generator, so these lines must keep the component's order, which is
    // not the order of the fields in StarRanges. The angle uses integer bounds and is therefore a
    // whole number of degrees.
    Random replay(Seed);
    float alpha = replay.range(0.5f, 1.0f);
    int angle = replay.range(0, 360);
    float rotateSpeed = replay.range(90.0f, 10.0f);
    float scaleSpeed = replay.range(-1.0f, 1.0f);
    float duration = replay.range(1.0f, 2.0f);
    float initScale = replay.range(0.5f, 1.5f);
    float delay = replay.range(0.5f, 0.25f);
    ASSERT_TRUE(s.img);
    EXPECT_EQ(s.img->color, (Color{1, 1, 1, alpha}));
    expectSameRotation(object->localRotation, Quat::fromEuler({0, 0, static_cast<float>(angle)}));
    EXPECT_EQ(s.rotateSpeed, rotateSpeed);
    EXPECT_EQ(s.scaleSpeed, scaleSpeed);
    EXPECT_EQ(s.duration, duration);
    EXPECT_EQ(s.initScale, initScale);
    EXPECT_EQ(s.delayTime, delay);
    // The delay range was given as 0.5 to 0.25, so these bounds show that a reversed range still
    // yields a value between its ends.
    EXPECT_GE(delay, 0.25f);
    EXPECT_LE(delay, 0.5f);
    EXPECT_EQ(object->localScale.get(), Vec3{}) << "invisible while the delay runs";
}

TEST_F(FlashStar, TheFrameEndingTheDelayOnlyShowsTheStar) {
    // Ranges of zero width fix every value whatever is drawn: delay 0.25, lifetime 1, growth 2 per
    // second, size 0.5, turn 40 degrees per second. Steps of 0.125 are exact in binary, which
    // permits the exact comparisons below.
    auto& s = star({{0.25f, 0.25f}, {1, 1}, {2, 2}, {0.5f, 0.5f}, {40, 40}});
    Quat angle = object->localRotation;
    engine.step(0.125);  // half the delay: nothing shows
    EXPECT_EQ(object->localScale.get(), Vec3{});
    engine.step(0.125);  // the delay ends: the size, and nothing else
    EXPECT_EQ(object->localScale.get(), (Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(object->localRotation.get(), angle);
    EXPECT_EQ(s.duration, 1);
    engine.step(0.125);  // then it turns and grows
    // One frame adds 2 * 0.125 to the size of 0.5, turns 40 * 0.125 = 5 degrees and takes 0.125
    // off the lifetime of 1.
    expectNear(object->localScale, {0.75f, 0.75f, 0.75f});
    expectSameRotation(object->localRotation, angle * Quat::fromEuler({0, 0, 5}));
    EXPECT_EQ(s.duration, 0.875f);
    // Seven more frames make eight visible ones, and 8 * 0.125 uses up the lifetime of 1 exactly;
    // reaching zero is enough to end it.
    for (int i = 0; i < 7; ++i) engine.step(0.125);
    EXPECT_FALSE(object->activeSelf()) << "the eighth visible frame ends the lifetime";
}

TEST_F(FlashStar, ANonPositiveLifetimeFreezesTheStar) {
    struct Case {
        float delay;
        float duration;
        Vec3 scale;
    };
    // Ten frames of 0.25 cover 2.5 seconds, well past the delay of 0.5, yet that star stays at
    // zero size. Without a delay it is left at its start size of 2. In neither case does it turn,
    // grow or switch off.
    for (const Case& c : {Case{0.5f, 0, {}}, Case{0, 0, {2, 2, 2}}, Case{0, -1, {2, 2, 2}}}) {
        SCOPED_TRACE(c.delay);
        star({{c.delay, c.delay}, {c.duration, c.duration}, {1, 1}, {2, 2}, {30, 30}});
        Quat angle = object->localRotation;
        for (int i = 0; i < 10; ++i) engine.step(0.25);
        EXPECT_EQ(object->localScale.get(), c.scale);
        EXPECT_EQ(object->localRotation.get(), angle);
        EXPECT_TRUE(object->activeSelf());
        engine.destroyImmediate(*object);
    }
}

class FollowEffect : public ::testing::Test {
protected:
    // Reseeds the generator, so the first draws of the run that follows can be replayed from Seed.
    // Tests step once by zero before calling SetValid, which gives the component a frame in which
    // no time passes.
    CFollowEffect& effect() {
        engine.random.setSeed(Seed);
        object = &engine.createObject("coin");
        return object->addComponent<CFollowEffect>();
    }
    // Steps until the object switches itself off (bounded); returns the frames stepped.
    int runOut(float dt) {
        int frames = 0;
        // The cap keeps a run that never ends from hanging the test; the frame count then fails
        // the comparison. An object that is already off gives 0.
        while (object->activeSelf() && frames < 1000) {
            engine.step(dt);
            ++frames;
        }
        return frames;
    }
    Engine engine;
    SceneObject* object = nullptr;
};

TEST_F(FollowEffect, ARunTumblesDriftsAndFallsFasterThenSwitchesOff) {
    auto& f = effect();
    engine.step(0);
    f.SetValid(true);
    Random replay(Seed);
    // Separate declarators are evaluated left to right, which keeps the draws in x, y, z order. As
    // arguments of an ordinary function call they could run in any order.
    int rx = replay.range(30, 180), ry = replay.range(30, 180), rz = replay.range(30, 180);
    EXPECT_EQ(f.rotateDir, (Vec3{float(rx), float(ry), float(rz)}));
    EXPECT_EQ(f.zSpeed, 1);
    EXPECT_EQ(f.timer, 0);
    const float dt = 0.25f;
    Vec3 at{}, euler{};
    // A model of the two speeds, kept beside the component: the fall gains 2 per second without
    // limit, while the sideways drift loses 1 per second and stops at zero, here after four
    // frames.
    float fall = 1, side = 1;
    for (int frame = 1; frame <= 9; ++frame) {
        SCOPED_TRACE(frame);
        engine.step(dt);
        // The move uses the speeds from before this frame's change. The first frame therefore
        // shifts by 0.25 on both axes, and only then do the speeds become 1.5 and 0.75.
        at = at + Vec3{-side, -fall, 0} * dt;
        expectNear(object->position(), at);
        euler = euler + f.rotateDir * dt;
        expectSameRotation(object->localRotation, Quat::fromEuler(euler));
        fall += 2 * dt;
        side = std::max(side - dt, 0.0f);
        EXPECT_EQ(f.followSpeed, fall);
        EXPECT_EQ(f.zSpeed, side);
        // Eight frames of 0.25 bring the timer to exactly 2, which is not yet past the limit; the
        // ninth makes it 2.25.
        EXPECT_EQ(object->activeSelf(), frame < 9) << "the timer passes 2 in the ninth frame";
    }
    // Switching the object off does not end the run's valid state, so activating it again resumes
    // the effect without a call to SetValid.
    EXPECT_TRUE(f.isValid);
}

TEST_F(FollowEffect, ATurnWrittenByOthersIsReadBackFromTheObject) {
    auto& f = effect();
    engine.step(0);
    f.SetValid(true);
    engine.step(0.25);
    // The next frame must add its turn to these 90 degrees. A running total kept inside the
    // component would overwrite them.
    object->localRotation = Quat::fromEuler({0, 90, 0});
    engine.step(0.25);
    expectSameRotation(object->localRotation, Quat::fromEuler(Vec3{0, 90, 0} + f.rotateDir * 0.25f));
}

TEST_F(FollowEffect, TheSecondRunStartsFallingFaster) {
    struct Case {
        float dt;
        int frames;       // frames of the first run
        float secondRun;  // the downward speed the second run starts with
    };
    // A run ends at the first frame whose total time exceeds 2, and the fall speed has then grown
    // from 1 by twice that total. For 0.25 that is 9 frames, 2.25 seconds and 1 + 4.5 = 5.5; for
    // 1/64 it is 129 frames and 5.03125.
    for (const Case& c : {Case{0.25f, 9, 5.5f}, Case{0.125f, 17, 5.25f}, Case{1.0f / 64, 129, 5.03125f}}) {
        SCOPED_TRACE(c.dt);
        auto& f = effect();
        engine.step(0);
        f.SetValid(true);
        EXPECT_EQ(runOut(c.dt), c.frames);
        EXPECT_FLOAT_EQ(f.followSpeed, c.secondRun);
        object->setActive(true);
        // Starting again resets the timer but not the fall speed, so the first frame of the second
        // run already drops 5.5 * 0.25 = 1.375 in the first case.
        f.SetValid(true);
        Vec3 before = object->position();
        engine.step(c.dt);
        EXPECT_NEAR(before.y - object->position().y, c.secondRun * c.dt, 1e-4);
        engine.destroyImmediate(*object);
    }
}

TEST_F(FollowEffect, SwitchedOnAgainWithoutANewStartItMovesOnceAndSwitchesOff) {
    auto& f = effect();
    engine.step(0);
    f.SetValid(true);
    runOut(0.25f);
    // No SetValid follows, so the timer still stands at 2.25. The next frame moves the object
    // once, finds the time already past 2 and switches it off.
    object->setActive(true);
    Vec3 before = object->position();
    engine.step(0.25);
    EXPECT_NE(object->position(), before);
    EXPECT_FALSE(object->activeSelf());
}

TEST_F(FollowEffect, ScriptsStartStopAndResumeIt) {
    // The classes are registered before the state exports its types, so that the script can use
    // the component and its members.
    registerExposedClasses();
    effect();
    engine.step(0);
    ScriptState state;
    state.exportTypes();
    // The script keeps the component in a global, which the later chunks use to stop and resume
    // the same object.
    state.doString("f = SceneObject.Find('coin'):GetComponent('CFollowEffect') f:SetValid(true)", "=start");
    auto* f = object->getComponent<CFollowEffect>();
    EXPECT_TRUE(f->isValid);
    engine.step(0.25);
    Vec3 at = object->position();
    state.doString("f:SetValid(false)", "=stop");
    engine.step(0.25);
    EXPECT_EQ(object->position(), at);
    // Writing the field resumes the run where it was: nothing is reset.
    state.doString("f.isValid = true", "=resume");
    // A timer still at 0.25 shows that writing the field bypasses the reset done by
    // SetValid(true).
    EXPECT_EQ(f->timer, 0.25f);
    engine.step(0.25);
    EXPECT_EQ(f->timer, 0.5f);
    EXPECT_NE(object->position(), at);
    state.doString("assert(f.isValid == true)", "=read");
}

// A trigger zone with CWireControl, and another collider made inside it.
TEST(WireControl, SwitchesOffAtTheFirstStayWhateverTheOtherCollider) {
    struct Case {
        const char* other;
        bool trigger;
    };
    for (const Case& c : {Case{"kinematic sphere", false}, Case{"dynamic box", false}, Case{"kinematic trigger", true}}) {
        SCOPED_TRACE(c.other);
        // A new engine for each case keeps the colliders of one case from overlapping the zone of
        // the next.
        Engine e;
        SceneObject& wire = e.createObject("wire");
        auto& zone = wire.addComponent<BoxCollider>();
        zone.setSize({2, 2, 2});
        zone.setIsTrigger(true);
        wire.addComponent<CWireControl>();
        // Frames as long as the fixed time step carry one physics step each, which lets the checks
        // below tell the step where an overlap begins from the one where it stays.
        e.step(e.time.fixedDeltaTime);
        e.step(e.time.fixedDeltaTime);
        EXPECT_TRUE(wire.activeSelf()) << "nothing overlaps yet";
        SceneObject& other = e.createObject("other");
        // The zone reaches from -1 to 1 on each axis, so the centre of the other object lies
        // inside it from the start.
        other.localPosition = {0.5f, 0, 0};
        if (std::string(c.other) == "kinematic sphere") {
            other.addComponent<SphereCollider>().setRadius(0.5f);
            other.addComponent<Rigidbody>().setIsKinematic(true);
        } else {
            other.addComponent<BoxCollider>().setIsTrigger(c.trigger);
            auto& body = other.addComponent<Rigidbody>();
            // Without gravity the dynamic box stays in the zone for the two steps the test needs.
            body.setUseGravity(false);
            body.setIsKinematic(c.trigger);
        }
        e.step(e.time.fixedDeltaTime);
        EXPECT_TRUE(wire.activeSelf()) << "the step that reports the overlap beginning";
        e.step(e.time.fixedDeltaTime);
        EXPECT_FALSE(wire.activeSelf()) << "the first step in which it stays";
    }
}

class RealTimeParticle : public ::testing::Test {
protected:
    // Sets the system up so that distance measures simulated time: one burst of four particles, no
    // other emission, a lifetime long enough that none dies during a test, and a fixed speed of 2.
    // The object stays inactive until both components are in place.
    void SetUp() override {
        engine.realClock = [this] { return clock; };
        engine.random.setSeed(Seed);
        object = &engine.createObject("sparks");
        object->setActive(false);
        system = &object->addComponent<ParticleSystem>();
        system->setEmissionRate(0);
        system->setBursts({{0, 4}});
        system->setMinStartLifetime(100);
        system->setMaxStartLifetime(100);
        system->minStartSpeed = system->maxStartSpeed = 2;
        driver = &object->addComponent<CRealTimeParticle>();
        object->setActive(true);
    }
    // One frame of `dt` seconds of real time.
    void frame(double dt) {
        // The clock moves before the step, so the components see the real time of this frame and
        // not of the last one.
        clock += dt;
        engine.step(dt);
    }
    // Reads only the first particle, and at() throws if there is none, so the burst must have
    // happened first.
    float travelled() const { return system->particles().at(0).position.magnitude(); }
    Engine engine;
    double clock = 0;
    SceneObject* object = nullptr;
    ParticleSystem* system = nullptr;
    CRealTimeParticle* driver = nullptr;
};

TEST_F(RealTimeParticle, StepsOnlyBelowTheTimeScaleThreshold) {
    struct Case {
        double timeScale;
        bool driven;
    };
    frame(0.1);  // starts the system: the burst at time 0
    ASSERT_EQ(system->particleCount(), 4);
    // The size of the scale decides and not its sign: -1e-7 is driven by hand like 0, while 1e-6
    // and -1e-6 are both left to game time. The undriven cases come first, so the first driven one
    // has a backlog of real time.
    for (const Case& c : {Case{1, false}, Case{0.5, false}, Case{1e-6, false}, Case{-1e-6, false}, Case{0, true}, Case{-1e-7, true}}) {
        SCOPED_TRACE(c.timeScale);
        engine.time.timeScale = c.timeScale;
        float before = travelled();
        float seenAt = driver->timeAtLastFrame;
        frame(0.25);
        // An undriven system moves by game time: the frame's length, capped at the engine's
        // maximum, times the scale, at speed 2.
        float expected = 2 * static_cast<float>(std::min(0.25, engine.time.maximumDeltaTime) * c.timeScale);
        if (c.driven) {
            EXPECT_EQ(driver->timeAtLastFrame, static_cast<float>(clock));
            // A driven system moves by the real time since the driver last acted. For scale 0 that
            // is the whole 1.35 seconds on the clock, a distance of 2.7; for the case after it,
            // 0.25 seconds and 0.5.
            expected = 2 * (static_cast<float>(clock) - seenAt);
        } else {
            EXPECT_EQ(driver->timeAtLastFrame, seenAt);
        }
        EXPECT_NEAR(travelled() - before, expected, 1e-4);
        EXPECT_TRUE(system->isPlaying()) << "set playing again after each step by hand";
    }
}

TEST_F(RealTimeParticle, TheFirstPausedFrameCatchesUpOnTheWholeRealTime) {
    frame(0.1);
    for (int i = 0; i < 4; ++i) frame(0.25);  // the game runs normally: 1.1 s of real time
    // Unpaused frames leave timeAtLastFrame alone, so the first paused frame counts 1.1 + 0.25 =
    // 1.35 seconds. That frame records the time, and the next one counts only its own 0.25.
    engine.time.timeScale = 0;
    float before = travelled();
    frame(0.25);
    EXPECT_NEAR(driver->deltaTime, 1.35f, 1e-5) << "real time since start-up, not since the last frame";
    EXPECT_NEAR(travelled() - before, 2 * 1.35f, 1e-4);
    frame(0.25);
    EXPECT_NEAR(driver->deltaTime, 0.25f, 1e-5);
}

TEST(RealTimeParticleAlone, WithoutAParticleSystemItDoesNothing) {
    Engine e;
    // A scale of zero selects the branch that steps particles by hand, so this checks that the
    // branch is skipped when there is no system to step.
    e.time.timeScale = 0;
    auto& o = e.createObject("empty");
    auto& driver = o.addComponent<CRealTimeParticle>();
    e.step(0.5);
    EXPECT_FALSE(driver.particle);
    EXPECT_EQ(driver.timeAtLastFrame, 0);
}

TEST(EffectsAuthoring, TheComponentsLoadFromASceneFile) {
    registerExposedClasses();
    Engine e;
    e.random.setSeed(Seed);
    auto stored = ObjectTemplate::fromJson(R"({"objects": [{"name": "fx", "children": [
        {"name": "star", "components": [{"type": "Image"}, {"type": "CFlashStar", "fields": {"minDuration": 1, "maxDuration": 1,
            "minInitScale": 3, "maxInitScale": 3}}]},
        {"name": "coin", "components": [{"type": "CFollowEffect"}]},
        {"name": "wire", "components": [{"type": "CWireControl"}]},
        {"name": "sparks", "components": [{"type": "ParticleSystem", "fields": {"bursts": [{"time": 0, "count": 3}],
            "emissionRate": 0}}, {"type": "CRealTimeParticle"}]}]}]})",
                                           "fx.json");
    SceneObject* fx = stored->instantiate(e, nullptr).at(0);
    // No frame has been stepped, so the size of 3 shows that the fields from the file were set
    // before the star made its draws.
    EXPECT_EQ(fx->findChild("star")->localScale.get(), (Vec3{3, 3, 3}));
    EXPECT_FALSE(fx->findChild("coin")->getComponent<CFollowEffect>()->isValid);
    EXPECT_NE(fx->findChild("wire")->getComponent<CWireControl>(), nullptr);
    auto* sparks = fx->findChild("sparks");
    // The driver finds the particle system on its own object without the file naming it.
    EXPECT_EQ(sparks->getComponent<CRealTimeParticle>()->particle.get(), sparks->getComponent<ParticleSystem>());
}

TEST(EffectsAuthoring, TheDemoFireworksFlyTwinkleAndSparkleThroughAPause) {
    registerExposedClasses();
    Engine e;
    double clock = 0;
    e.realClock = [&] { return clock; };
    e.random.setSeed(Seed);
    auto stored = ObjectTemplate::fromFile(std::string(TIDEWELL_SOURCE_DIR) + "/examples/demo/StreamingAssets/templates/fireworks.json");
    SceneObject* root = stored->instantiate(e, nullptr).at(0);
    SceneObject* burst = root->findChild("burst");
    auto* sparkles = root->findChild("sparkles")->getComponent<ParticleSystem>();
    auto frame = [&] {
        clock += 1.0 / 60;
        e.step(1.0 / 60);
    };
    for (int i = 0; i < 30; ++i) frame();
    // Half a second has passed by now; one more frame has to change this position.
    Vec3 start = burst->children()[0]->localPosition;
    EXPECT_GT(sparkles->particleCount(), 0);
    frame();
    EXPECT_NE(burst->children()[0]->localPosition, start) << "the items fly";
    e.time.timeScale = 0;
    // This first paused frame absorbs the real time gathered since the start, 32 frames or about
    // 0.53 seconds. Reading the particle time only afterwards leaves exactly ten frames, about
    // 0.17 seconds, for the comparison below.
    frame();
    float paused = sparkles->time();
    Vec3 item = burst->children()[0]->localPosition;
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_NEAR(sparkles->time(), paused + 10.0f / 60, 1e-3) << "the sparkles run on real time";
    EXPECT_EQ(burst->children()[0]->localPosition, item) << "the items keep to the game's time";
    e.time.timeScale = 1;
    // With the 31 frames before the pause this makes 151 frames, about 2.5 seconds of game time;
    // the eleven paused frames add nothing to it.
    for (int i = 0; i < 120; ++i) frame();
    for (const auto& piece : burst->children()) EXPECT_FALSE(piece->activeSelf()) << "every item has switched itself off";
}

}  // namespace
}  // namespace tw
