// Sequences of legs (the looping idle effects of the widgets) and shakes with the engine's seeded
// random generator.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/tweening/TweenManager.h"

namespace tw {
namespace {

// Frames of up to 10 s, so that tests can step whole seconds (the engine clamps a frame's game time
// to a third of a second by default).
struct TestEngine : Engine {
    TestEngine() { time.maximumDeltaTime = 10; }
};

// The closures hold a plain pointer, so the object has to outlive the tween's steps; setTarget is
// what ends the tween when the object is destroyed. The ease is Linear so that the expected
// heights can be worked out from the time alone: half the seconds is half the way.
Tween moveY(TweenManager& tweens, SceneObject& o, float y, double seconds) {
    SceneObject* p = &o;
    return tweens.to([p] { return p->localPosition.get().y; }, [p](float v) { p->localPosition = withY(p->localPosition, v); }, y, seconds)
        .setEase(TweenEase::Linear)
        .setTarget(o);
}

TEST(TweenSequence, EndlessBobbingRestartsFromTheShiftedStart) {
    // An idle bob: shift by a = 5, then legs to (y + a - b) and (y + a), looping without end.
    TestEngine engine;
    auto& go = engine.createObject("go");
    go.localPosition = withY(go.localPosition, 100 + 5);
    auto& tweens = engine.service<TweenManager>();
    // No start value is given for either leg. The first reads 105 when it begins, and the second
    // begins where the first left the object, at 100, so it climbs 10 in its half second.
    Tween seq = tweens.sequence();
    seq.append(moveY(tweens, go, 105 + 5 - 10, 0.5)).append(moveY(tweens, go, 105 + 5, 0.5)).setLoops(-1);
    EXPECT_DOUBLE_EQ(seq.duration(), 1.0);
    // Each play: down to the first place, up to 10 above it; each new play starts at the shifted start.
    const float expected[] = {102.5f, 100, 105, 105, 102.5f, 100, 105, 105, 102.5f};
    // The two 105s in a row come about differently. At 0.75 s the second leg is half way from 100
    // to 110. At 1.0 s the play is over and the frame already shows the next play's start, so 110
    // itself is not seen on a frame.
    for (float y : expected) {
        engine.step(0.25);
        EXPECT_NEAR(go.localPosition.get().y, y, 1e-4f) << "at " << seq.elapsed();
    }
    EXPECT_TRUE(seq.isActive());
    // An endless sequence does not finish by itself, so it has to be killed before the count can
    // fall to zero. The legs must not stay behind as tweens of their own.
    seq.kill();
    EXPECT_EQ(tweens.activeCount(), 0u);
}

TEST(TweenSequence, YoyoSequencePlaysItsTimelineBackwards) {
    TestEngine engine;
    auto& go = engine.createObject("go");
    auto& tweens = engine.service<TweenManager>();
    int completions = 0;
    Tween seq = tweens.sequence()
                    .append(moveY(tweens, go, 10, 1))
                    .append(moveY(tweens, go, 30, 1))
                    .setLoops(2, TweenLoopType::Yoyo)
                    .onComplete([&] { ++completions; });
    // The way there takes 2 s over both legs (0 to 10, then 10 to 30), and the way back runs the
    // legs in reverse order: 30 to 10, then 10 to 0. Completion is counted once for the pair of
    // plays, not once for each play.
    const float expected[] = {10, 30, 10, 0};
    for (float y : expected) {
        engine.step(1);
        EXPECT_NEAR(go.localPosition.get().y, y, 1e-4f);
    }
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(seq.isActive());
}

TEST(TweenSequence, JoinInsertIntervalAndCallbacksShareOneTimeline) {
    TestEngine engine;
    auto& tweens = engine.service<TweenManager>();
    std::vector<std::string> log;
    float a = 0, b = 0, c = 0;
    // The address is copied into p and captured by value, because the reference parameter is gone
    // when this helper returns while the tween still needs the variable.
    auto leg = [&](float& v, float end, double seconds) {
        float* p = &v;
        return tweens.to([p] { return *p; }, [p](float x) { *p = x; }, end, seconds).setEase(TweenEase::Linear);
    };
    Tween seq = tweens.sequence();
    // The timeline in seconds: a runs 0 to 1, b 0 to 2, the interval 2 to 2.5 and c 0.5 to 1. The
    // insert comes last in the code but gives its own time, so it neither moves the other legs nor
    // lengthens the sequence.
    seq.appendCallback([&] { log.push_back("start"); })
        .append(leg(a, 10, 1))
        .join(leg(b, 20, 2))  // with a, from 0
        .appendInterval(0.5)  // after b ends too, at 2.5
        .appendCallback([&] { log.push_back("after interval"); })
        .insert(0.5, leg(c, 5, 0.5))
        .onUpdate([&] { log.push_back("update"); })
        .onComplete([&] { log.push_back("done"); });
    EXPECT_DOUBLE_EQ(seq.duration(), 2.5);
    // At 0.75 s, a has 0.75 of 10, b has 0.75 / 2 of 20, and c is half way through its 0.5 s,
    // having begun at 0.5.
    engine.step(0.75);
    EXPECT_FLOAT_EQ(a, 7.5f);
    EXPECT_FLOAT_EQ(b, 7.5f);
    EXPECT_FLOAT_EQ(c, 2.5f);
    engine.step(0.75);
    EXPECT_FLOAT_EQ(a, 10);
    EXPECT_FLOAT_EQ(b, 15);
    EXPECT_FLOAT_EQ(c, 5);
    engine.step(1);
    EXPECT_FLOAT_EQ(b, 20);
    // Callbacks on the timeline run before the update of the frame that reaches them, and
    // completion comes after the last update. "start" sits at time 0 and so fires on the first
    // frame, not when it is appended.
    const std::vector<std::string> expected = {"start", "update", "update", "after interval", "update", "done"};
    EXPECT_EQ(log, expected);
}

TEST(TweenSequence, LegsKeepTheirOwnEaseDelayAndLoops) {
    TestEngine engine;
    auto& tweens = engine.service<TweenManager>();
    float v = 0;
    float* p = &v;
    // The leg's length in the sequence is its delay plus all of its plays: 0.5 + 2 * 1 = 2.5 s.
    // This is why a leg must have a finite number of loops.
    Tween legTween = tweens.to([p] { return *p; }, [p](float x) { *p = x; }, 4.0f, 1)
                         .setEase(TweenEase::InQuad)
                         .setDelay(0.5)
                         .setLoops(2, TweenLoopType::Yoyo);
    Tween seq = tweens.sequence().append(legTween);
    EXPECT_DOUBLE_EQ(seq.duration(), 2.5);
    EXPECT_TRUE(legTween.isActive()) << "a leg reports its sequence";
    engine.step(1.0);
    EXPECT_FLOAT_EQ(v, 1.0f);  // 0.5 s into the leg's first play: InQuad(0.5) * 4
    engine.step(1.0);
    EXPECT_FLOAT_EQ(v, 1.0f);  // 0.5 s into the way back
    // This frame reaches 3.0 s, past the end at 2.5 s, so the yoyo has to be left exactly at its
    // start value and the leg's handle ends along with its sequence.
    engine.step(1.0);
    EXPECT_EQ(v, 0.0f);
    EXPECT_FALSE(legTween.isActive());
}

TEST(TweenSequence, ADestroyedLegTargetStopsTheSequenceSilently) {
    TestEngine engine;
    auto& go = engine.createObject("go");
    auto& tweens = engine.service<TweenManager>();
    int calls = 0;
    Tween seq = tweens.sequence()
                    .append(moveY(tweens, go, 10, 1))
                    .appendCallback([&] { ++calls; })
                    .setLoops(-1)
                    .onUpdate([&] { ++calls; });
    engine.step(0.5);
    EXPECT_EQ(calls, 1);
    // The callback at 1 s is still ahead. If the sequence went on without its target, the next two
    // frames would raise calls through that callback and through further updates.
    engine.destroyImmediate(go);
    engine.step(0.5);
    engine.step(0.5);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(seq.isActive());
}

TEST(TweenSequence, BadLegsAreRefused) {
    TestEngine engine;
    auto& tweens = engine.service<TweenManager>();
    float v = 0;
    float* p = &v;
    auto leg = [&] { return tweens.to([p] { return *p; }, [p](float x) { *p = x; }, 1.0f, 1); };
    // The same sequence takes the refused calls in turn and still accepts a proper leg afterwards,
    // so a refusal must leave it usable. Bad arguments give invalid_argument, and calls that do
    // not fit the kind or state of the tween give logic_error.
    Tween seq = tweens.sequence();
    EXPECT_THROW(seq.append(leg().setLoops(-1)), std::invalid_argument);
    EXPECT_THROW(seq.append(Tween()), std::invalid_argument);
    EXPECT_THROW(seq.append(tweens.sequence()), std::logic_error);
    EXPECT_THROW(leg().append(leg()), std::logic_error);
    EXPECT_THROW(seq.setEase(TweenEase::InBack), std::logic_error);
    // This one is deliberately left out of the sequence: it begins to play by itself on the step
    // below, which makes it too late to become a leg.
    Tween playing = leg();
    Tween l = leg();
    seq.append(l);
    EXPECT_THROW(tweens.sequence().append(l), std::logic_error) << "already a leg";
    EXPECT_THROW(l.setLoops(3), std::logic_error);
    engine.step(0.1);
    EXPECT_THROW(tweens.sequence().append(playing), std::logic_error);
    EXPECT_THROW(seq.append(leg()), std::logic_error) << "the sequence plays already";
}

TEST(TweenSequence, KillAllEndsSequencesAndTheirLegs) {
    TestEngine engine;
    auto& go = engine.createObject("go");
    auto& tweens = engine.service<TweenManager>();
    Tween l = moveY(tweens, go, 10, 1);
    Tween seq = tweens.sequence().append(l).setLoops(-1);
    engine.step(0.5);
    tweens.killAll();
    EXPECT_FALSE(seq.isActive());
    EXPECT_FALSE(l.isActive());
    EXPECT_EQ(tweens.activeCount(), 0u);
    // Killing does not complete: the object stays at 5, where half a second of the linear leg had
    // brought it, and a further frame must not move it.
    float y = go.localPosition.get().y;
    engine.step(0.5);
    EXPECT_EQ(go.localPosition.get().y, y);
}

std::vector<Vec3> shakePath(std::uint64_t seed, ShakeSettings settings, Vec3 origin) {
    TestEngine engine;
    // Each call has an engine of its own and sets the seed before the shake exists, so the numbers
    // drawn depend on the seed and not on earlier shakes.
    engine.random.setSeed(seed);
    auto& go = engine.createObject("go");
    go.localPosition = origin;
    Tween t = engine.service<TweenManager>().shakePosition(go, 1.0, settings);
    std::vector<Vec3> path;
    // The shake takes 30 frames of 1/30 s; the limit of 40 only keeps a shake that never ends from
    // hanging the test.
    for (int i = 0; i < 40 && t.isActive(); ++i) {
        engine.step(1.0 / 30);
        path.push_back(go.localPosition);
    }
    EXPECT_FALSE(t.isActive());
    return path;
}

TEST(TweenShake, SeededShakesReplayAndComeBackToTheStart) {
    ShakeSettings settings;
    settings.strength = {2, 1, 0};
    const Vec3 origin{5, 5, 5};
    auto first = shakePath(42, settings, origin);
    auto again = shakePath(42, settings, origin);
    auto other = shakePath(43, settings, origin);
    ASSERT_EQ(first.size(), 30u);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_EQ(first.back(), origin);
    float early = 0, late = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        Vec3 d = first[i] - origin;
        EXPECT_LE(std::fabs(d.x), 2.0f + 1e-4f);
        EXPECT_LE(std::fabs(d.y), 1.0f + 1e-4f);
        // An axis with zero strength must not move at all, hence the exact comparison here.
        EXPECT_EQ(d.z, 0.0f);
        // The first and the last ten of the thirty frames are compared by their largest offset,
        // since a single frame may be near zero by chance.
        if (i < 10) early = std::max(early, std::fabs(d.x) + std::fabs(d.y));
        if (i >= 20) late = std::max(late, std::fabs(d.x) + std::fabs(d.y));
    }
    EXPECT_GT(early, late) << "the offsets fade out";
    EXPECT_GT(early, 0.5f);
}

TEST(TweenShake, RotationShakeEndsAtTheOriginalRotation) {
    TestEngine engine;
    engine.random.setSeed(7);
    auto& parent = engine.createObject("parent");
    parent.localRotation = Quat::fromEuler({0, 30, 0});
    auto& go = engine.createObject("go", &parent);
    go.localRotation = Quat::fromEuler({10, 0, 0});
    const Quat before = go.localRotation;
    ShakeSettings settings;
    settings.strength = {0, 0, 30};
    settings.vibrato = 20;
    settings.randomness = 0;
    engine.service<TweenManager>().shakeRotation(go, 0.5, settings);
    bool moved = false;
    // Twenty frames of 0.05 s cover 1 s, twice the shake's length, so the checks below see the
    // resting rotation. Without the moved flag a shake that did nothing would pass them.
    for (int i = 0; i < 20; ++i) {
        engine.step(0.05);
        if (std::fabs(go.localRotation.get().z - before.z) > 1e-3f) moved = true;
    }
    EXPECT_TRUE(moved);
    EXPECT_NEAR(go.localRotation.get().x, before.x, 1e-5f);
    EXPECT_NEAR(go.localRotation.get().y, before.y, 1e-5f);
    EXPECT_NEAR(go.localRotation.get().z, before.z, 1e-5f);
    EXPECT_NEAR(go.localRotation.get().w, before.w, 1e-5f);
}

TEST(TweenShake, ShakesHaveNoFromMode) {
    TestEngine engine;
    auto& go = engine.createObject("go");
    EXPECT_THROW(engine.service<TweenManager>().shakePosition(go, 1).from(), std::logic_error);
}

}  // namespace
}  // namespace tw
