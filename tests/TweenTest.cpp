// The tweening library: the 36 curves against the published easing equations, and the behaviour
// of tweens in the engine's frame loop (timing, loops, delay, from-mode, callbacks, failures).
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

// Values of each curve at t = 0.1, 0.25, 0.5, 0.75 and 0.9, from the published (Penner) equations
// with overshoot and elastic amplitude 1.70158 and elastic period 0.3 (0.45 for InOutElastic); the
// flash curves are the triangle wave documented in TweenEase.h.
struct EaseCase {
    TweenEase ease;
    // In the order of the points array in the test below; the two have to change together.
    float values[5];
};
// A row's position is the code of its ease, so a new curve needs its row at the matching place.
// Values outside 0 to 1 are expected for the elastic and back curves, which overshoot: OutBack is
// at 1.0877 half way. As a sample of the rest, OutQuad at 0.25 is 1 - 0.75 * 0.75 = 0.4375.
const EaseCase EaseTable[] = {
    {TweenEase::Unset, {0.1900000f, 0.4375000f, 0.7500000f, 0.9375000f, 0.9900000f}},
    {TweenEase::Linear, {0.1000000f, 0.2500000f, 0.5000000f, 0.7500000f, 0.9000000f}},
    {TweenEase::InSine, {0.0123117f, 0.0761205f, 0.2928932f, 0.6173166f, 0.8435655f}},
    {TweenEase::OutSine, {0.1564345f, 0.3826834f, 0.7071068f, 0.9238795f, 0.9876883f}},
    {TweenEase::InOutSine, {0.0244717f, 0.1464466f, 0.5000000f, 0.8535534f, 0.9755283f}},
    {TweenEase::InQuad, {0.0100000f, 0.0625000f, 0.2500000f, 0.5625000f, 0.8100000f}},
    {TweenEase::OutQuad, {0.1900000f, 0.4375000f, 0.7500000f, 0.9375000f, 0.9900000f}},
    {TweenEase::InOutQuad, {0.0200000f, 0.1250000f, 0.5000000f, 0.8750000f, 0.9800000f}},
    {TweenEase::InCubic, {0.0010000f, 0.0156250f, 0.1250000f, 0.4218750f, 0.7290000f}},
    {TweenEase::OutCubic, {0.2710000f, 0.5781250f, 0.8750000f, 0.9843750f, 0.9990000f}},
    {TweenEase::InOutCubic, {0.0040000f, 0.0625000f, 0.5000000f, 0.9375000f, 0.9960000f}},
    {TweenEase::InQuart, {0.0001000f, 0.0039062f, 0.0625000f, 0.3164062f, 0.6561000f}},
    {TweenEase::OutQuart, {0.3439000f, 0.6835938f, 0.9375000f, 0.9960938f, 0.9999000f}},
    {TweenEase::InOutQuart, {0.0008000f, 0.0312500f, 0.5000000f, 0.9687500f, 0.9992000f}},
    {TweenEase::InQuint, {0.0000100f, 0.0009766f, 0.0312500f, 0.2373047f, 0.5904900f}},
    {TweenEase::OutQuint, {0.4095100f, 0.7626953f, 0.9687500f, 0.9990234f, 0.9999900f}},
    {TweenEase::InOutQuint, {0.0001600f, 0.0156250f, 0.5000000f, 0.9843750f, 0.9998400f}},
    {TweenEase::InExpo, {0.0019531f, 0.0055243f, 0.0312500f, 0.1767767f, 0.5000000f}},
    {TweenEase::OutExpo, {0.5000000f, 0.8232233f, 0.9687500f, 0.9944757f, 0.9980469f}},
    {TweenEase::InOutExpo, {0.0019531f, 0.0156250f, 0.5000000f, 0.9843750f, 0.9980469f}},
    {TweenEase::InCirc, {0.0050126f, 0.0317542f, 0.1339746f, 0.3385622f, 0.5641101f}},
    {TweenEase::OutCirc, {0.4358899f, 0.6614378f, 0.8660254f, 0.9682458f, 0.9949874f}},
    {TweenEase::InOutCirc, {0.0101021f, 0.0669873f, 0.5000000f, 0.9330127f, 0.9898979f}},
    {TweenEase::InElastic, {0.0019531f, -0.0055243f, -0.0528837f, -0.1223789f, 0.3461398f}},
    {TweenEase::OutElastic, {1.8461398f, 0.7008444f, 0.9783663f, 1.0055243f, 0.9980469f}},
    {TweenEase::InOutElastic, {-0.0023089f, 0.0257967f, 0.5000000f, 1.0018578f, 0.9970128f}},
    {TweenEase::InBack, {-0.0143142f, -0.0641366f, -0.0876975f, 0.1825903f, 0.5911720f}},
    {TweenEase::OutBack, {0.4088280f, 0.8174097f, 1.0876975f, 1.0641366f, 1.0143142f}},
    {TweenEase::InOutBack, {-0.0375186f, -0.0996818f, 0.5000000f, 1.0996818f, 1.0375186f}},
    {TweenEase::InBounce, {0.0118750f, 0.0273438f, 0.2343750f, 0.5273438f, 0.9243750f}},
    {TweenEase::OutBounce, {0.0756250f, 0.4726562f, 0.7656250f, 0.9726562f, 0.9881250f}},
    {TweenEase::InOutBounce, {0.0300000f, 0.1171875f, 0.5000000f, 0.8828125f, 0.9700000f}},
    {TweenEase::Flash, {0.5000000f, 0.7500000f, 0.5000000f, 0.2500000f, 0.5000000f}},
    {TweenEase::InFlash, {0.0500000f, 0.3125000f, 0.7500000f, 0.8125000f, 0.0500000f}},
    {TweenEase::OutFlash, {0.9500000f, 0.1875000f, 0.2500000f, 0.6875000f, 0.9500000f}},
    {TweenEase::InOutFlash, {0.1000000f, 0.6250000f, 0.5000000f, 0.3750000f, 0.9000000f}},
};

TEST(TweenEase, EveryCurveFollowsItsPublishedEquation) {
    // This must stop the test when it fails, because the loop indexes the table by every code up
    // to the count.
    ASSERT_EQ(std::size(EaseTable), static_cast<std::size_t>(TweenEaseCount));
    const float points[5] = {0.1f, 0.25f, 0.5f, 0.75f, 0.9f};
    for (int code = 0; code < TweenEaseCount; ++code) {
        const EaseCase& c = EaseTable[code];
        ASSERT_EQ(static_cast<int>(c.ease), code) << "the table follows the codes";
        SCOPED_TRACE(std::string(tweenEaseName(c.ease)));
        // The ends are checked apart from the table because some equations miss them: 2^(10(t -
        // 1)) gives about 0.001 at t = 0, and its mirror image about 0.999 at t = 1. A tween
        // relies on the ends to start and finish on its exact values.
        EXPECT_EQ(evaluateEase(c.ease, 0.0f), 0.0f);
        EXPECT_NEAR(evaluateEase(c.ease, 1.0f), 1.0f, 1e-6f);
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(evaluateEase(c.ease, points[i]), c.values[i], 2e-5f) << "t=" << points[i];
    }
}

TEST(TweenEase, CodesOutsideTheTableAreRefusedByName) {
    for (int code = 0; code < TweenEaseCount; ++code) EXPECT_EQ(static_cast<int>(tweenEaseFromCode(code)), code);
    EXPECT_EQ(tweenEaseName(tweenEaseFromCode(27)), "OutBack");
    // The nearest code on either side of the valid range and one far outside. Reaching the
    // ADD_FAILURE line means the conversion accepted the code; the catch then pins the whole
    // message, which has to name the refused number.
    for (int bad : {-1, 36, 1000}) {
        try {
            tweenEaseFromCode(bad);
            ADD_FAILURE() << bad;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "ease code " + std::to_string(bad) + " is not a TweenEase (0..35)");
        }
    }
    EXPECT_THROW(tweenLoopTypeFromCode(3), std::out_of_range);
    EXPECT_EQ(tweenLoopTypeFromCode(1), TweenLoopType::Yoyo);

    TestEngine engine;
    float x = 0;
    // A cast can give an enum a value that no enumerator has, so the setters check as well, with
    // invalid_argument instead of the conversion's out_of_range. The tween is live at this point,
    // as an ended handle ignores its settings.
    Tween t = engine.service<TweenManager>().value(0.0f, 1.0f, 1);
    EXPECT_THROW(t.setEase(static_cast<TweenEase>(40)), std::invalid_argument);
    EXPECT_THROW(t.setLoops(2, static_cast<TweenLoopType>(7)), std::invalid_argument);
    (void)x;
}

// A float property driven through a getter and a setter, recording every value set.
struct Prop {
    // Tests also write this directly, to change the value behind the tween's back; such writes do
    // not appear in sets, which holds just what the tween did.
    float value = 0;
    std::vector<float> sets;
    auto getter() {
        // Both closures capture this, so a Prop has to stay at its address for as long as its
        // tween may still step.
        return [this] { return value; };
    }
    auto setter() {
        return [this](float v) {
            value = v;
            sets.push_back(v);
        };
    }
};

TEST(Tween, RunsFromTheCurrentValueStartingOnTheNextFrame) {
    TestEngine engine;
    Prop p;
    p.value = 2;
    std::vector<std::string> events;
    Tween t = engine.service<TweenManager>().to(p.getter(), p.setter(), 6.0f, 1.0).setEase(TweenEase::Linear);
    t.onUpdate([&] { events.push_back("update " + std::to_string(p.value)); }).onComplete([&] { events.push_back("complete"); });
    EXPECT_TRUE(t.isActive());
    EXPECT_TRUE(p.sets.empty()) << "nothing happens before the next frame";
    // The run is therefore 4 to 6, with 4.5 after the first quarter. Had the 2 been kept from the
    // time of creation, the first frame would give 3.
    p.value = 4;  // the start value is read when the first play begins
    for (int i = 0; i < 4; ++i) engine.step(0.25);
    ASSERT_EQ(p.sets.size(), 4u);
    EXPECT_FLOAT_EQ(p.sets[0], 4.5f);
    EXPECT_FLOAT_EQ(p.sets[1], 5.0f);
    EXPECT_FLOAT_EQ(p.sets[3], 6.0f);
    EXPECT_FALSE(t.isActive());
    // Four updates and one completion. The update runs after the setter, so the last one already
    // reports the end value, and the completion follows it within the same frame.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[3], "update 6.000000");
    EXPECT_EQ(events[4], "complete");
    engine.step(0.25);
    EXPECT_EQ(p.sets.size(), 4u) << "a completed tween is discarded";
}

TEST(Tween, UnsetEaseMovesAsOutQuad) {
    TestEngine engine;
    Prop unset, outQuad, none;
    engine.service<TweenManager>().to(unset.getter(), unset.setter(), 1.0f, 1.0).setEase(TweenEase::Unset);
    engine.service<TweenManager>().to(outQuad.getter(), outQuad.setter(), 1.0f, 1.0).setEase(TweenEase::OutQuad);
    engine.service<TweenManager>().to(none.getter(), none.setter(), 1.0f, 1.0);  // no ease given: the default curve
    // Two frames more than the second needs; the size of 10 below shows that they set nothing. The
    // third value is 1 - 0.7 * 0.7 = 0.51.
    for (int i = 0; i < 12; ++i) engine.step(0.1);
    ASSERT_EQ(unset.sets.size(), 10u);
    EXPECT_EQ(unset.sets, outQuad.sets);
    EXPECT_EQ(unset.sets, none.sets);
    EXPECT_FLOAT_EQ(unset.sets[2], 0.51f);
}

TEST(Tween, LoopTypesRepeatTheirPlays) {
    struct Case {
        const char* name;
        // Any negative number means endless and 0 counts as 1, as the cases with -5 and 0 show.
        int loops;
        TweenLoopType type;
        std::vector<float> expected;  // value after each 0.5 s frame, from 0 towards 10 over 1 s, Linear
        bool completes;
    };
    // A frame that lands on the border of two plays shows the start of the next one: restart x2
    // gives 0 at 1 s, not 10. Only the last play shows its end. Yoyo has the same value on both
    // sides of a border, and incremental moves on by 10 with each play. The repeated last value of
    // the finite cases is one frame after the end.
    const Case cases[] = {
        {"restart x2", 2, TweenLoopType::Restart, {5, 0, 5, 10, 10}, true},
        {"yoyo x2", 2, TweenLoopType::Yoyo, {5, 10, 5, 0, 0}, true},
        {"yoyo x3", 3, TweenLoopType::Yoyo, {5, 10, 5, 0, 5, 10, 10}, true},
        {"incremental x3", 3, TweenLoopType::Incremental, {5, 10, 15, 20, 25, 30, 30}, true},
        {"0 plays once", 0, TweenLoopType::Yoyo, {5, 10, 10}, true},
        {"endless yoyo", -1, TweenLoopType::Yoyo, {5, 10, 5, 0, 5, 10, 5, 0}, false},
        {"endless restart", -5, TweenLoopType::Restart, {5, 0, 5, 0, 5, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestEngine engine;
        Prop p;
        int completions = 0;
        Tween t = engine.service<TweenManager>()
                      .to(p.getter(), p.setter(), 10.0f, 1.0)
                      .setEase(TweenEase::Linear)
                      .setLoops(c.loops, c.type)
                      .onComplete([&] { ++completions; });
        for (float v : c.expected) {
            engine.step(0.5);
            EXPECT_NEAR(p.value, v, 1e-4f);
        }
        // Completion belongs to the whole run, so three plays still count once, and an endless
        // tween does not get there.
        EXPECT_EQ(completions, c.completes ? 1 : 0);
        EXPECT_EQ(t.isActive(), !c.completes);
    }
}

TEST(Tween, YoyoPlaysTheCurveBackwardsOnTheWayBack) {
    TestEngine engine;
    Prop p;
    engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0).setEase(TweenEase::InQuad).setLoops(2, TweenLoopType::Yoyo);
    engine.step(0.25);
    EXPECT_NEAR(p.value, 0.0625f, 1e-5f);
    // The frame crosses the turn at 1 s. Going back is the same curve read at 1 - 0.25 = 0.75, so
    // 0.75 squared. Easing afresh from the far end would give 1 - 0.0625 = 0.9375 instead.
    engine.step(1.0);  // 0.25 s into the way back: where the way there was at 0.75 s
    EXPECT_NEAR(p.value, 0.5625f, 1e-5f);
}

TEST(Tween, DelayIsWaitedOnceBeforeTheFirstPlay) {
    TestEngine engine;
    Prop p;
    p.value = 3;
    engine.service<TweenManager>().to(p.getter(), p.setter(), 13.0f, 1.0).setEase(TweenEase::Linear).setDelay(0.5).setLoops(2);
    engine.step(0.25);
    p.value = 3.5f;  // changes during the delay are the start value's
    EXPECT_TRUE(p.sets.empty()) << "nothing is set during the delay";
    // Of the 0.75 s so far, 0.5 was delay: 3.5 + 0.25 * (13 - 3.5) = 5.875.
    engine.step(0.5);  // the first play has run 0.25 s
    EXPECT_FLOAT_EQ(p.value, 5.875f);
    // Now 1.0 s of play has passed, exactly one play, so the value is back at the start read after
    // the delay. The getter must not be asked again here, or the second play would start from
    // wherever the first had got to.
    engine.step(0.75);  // the second play begins at once, with no second delay
    EXPECT_FLOAT_EQ(p.value, 3.5f);
    engine.step(0.5);
    EXPECT_FLOAT_EQ(p.value, 8.25f);
}

TEST(Tween, DelayLeftoverOfAFrameCountsAsPlay) {
    TestEngine engine;
    Prop p;
    engine.service<TweenManager>().to(p.getter(), p.setter(), 10.0f, 1.0).setEase(TweenEase::Linear).setDelay(0.2);
    // 0.5 s less the delay of 0.2 s leaves 0.3 s of play, so the value is 3 and not 0. Dropping
    // the remainder would make the tween's timing depend on the frame rate.
    engine.step(0.5);
    EXPECT_FLOAT_EQ(p.value, 3.0f);
}

TEST(Tween, FromModePlacesTheValueAtOnceAndRunsBack) {
    TestEngine engine;
    auto& go = engine.createObject("go");
    go.localPosition = {1, 2, 3};
    SceneObject* o = &go;
    std::vector<Vec3> atCallback;
    // from() has to read the current position before it sets the end value, because the original
    // {1, 2, 3} cannot be read back afterwards. The object has no parent, so its world position
    // and localPosition agree.
    engine.service<TweenManager>()
        .to([o] { return o->position(); }, [o](Vec3 v) { o->setPosition(v); }, Vec3{11, 2, 3}, 1.0)
        .setEase(TweenEase::Linear)
        .setTarget(go)
        .from()
        .onComplete([&] { atCallback.push_back(o->position()); });
    EXPECT_EQ(go.localPosition, (Vec3{11, 2, 3})) << "placed at the end value at once";
    engine.step(0.5);
    EXPECT_FLOAT_EQ(go.localPosition.get().x, 6.0f);
    engine.step(0.5);
    ASSERT_EQ(atCallback.size(), 1u);
    EXPECT_EQ(atCallback[0], (Vec3{1, 2, 3}));
}

TEST(Tween, FromModeIsRefusedOnceTheTweenPlays) {
    TestEngine engine;
    Prop p;
    Tween t = engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0);
    engine.step(0.1);
    EXPECT_THROW(t.from(), std::logic_error);
    // A sequence refuses from-mode even before it has played.
    EXPECT_THROW(engine.service<TweenManager>().sequence().from(), std::logic_error);
}

TEST(Tween, FreeValuesAreOwnedByTheTween) {
    TestEngine engine;
    std::vector<float> seen;
    Tween t = engine.service<TweenManager>().value(0.0f, 100.0f, 1.0, [&](float v) { seen.push_back(v); });
    EXPECT_EQ(t.value<float>(), 0.0f);
    // Seventy frames leave room for the end. The sum of sixty steps of 1/60 may fall just short of
    // 1, so the last value may come on frame 60 or 61; both are accepted below.
    for (int i = 0; i < 70; ++i) engine.step(1.0 / 60);
    ASSERT_GE(seen.size(), 60u);
    ASSERT_LE(seen.size(), 61u);
    // Strictly greater also rules out a value being sent twice, at the end for example.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_EQ(seen.back(), 100.0f);
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.value<float>(), 0.0f) << "an ended handle reads nothing";

    // From-mode on a free value runs from the end to the start.
    std::vector<float> back;
    Tween f = engine.service<TweenManager>().value(1.0f, 5.0f, 1.0, [&](float v) { back.push_back(v); }).setEase(TweenEase::Linear).from();
    // from() has called the setter already, before any frame, so the first recorded value is the
    // 5.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], 5.0f);
    engine.step(0.5);
    EXPECT_EQ(f.value<float>(), 3.0f);
    engine.step(0.5);
    EXPECT_EQ(back.back(), 1.0f);
}

TEST(Tween, EveryValueKindInterpolates) {
    TestEngine engine;
    auto& tweens = engine.service<TweenManager>();
    Tween v2 = tweens.value(Vec2{0, 0}, Vec2{2, -4}, 1.0).setEase(TweenEase::Linear);
    Tween v3 = tweens.value(Vec3{1, 1, 1}, Vec3{3, 5, -1}, 1.0).setEase(TweenEase::Linear);
    Tween col = tweens.value(Color{1, 1, 1, 1}, Color{0, 0.5f, 1, 0}, 1.0).setEase(TweenEase::Linear);
    // 0 to 270 degrees about z goes the short way: -90 degrees.
    Quat q0{}, q1 = Quat::fromEuler({0, 0, 270});
    Tween rot = tweens.value(q0, q1, 1.0).setEase(TweenEase::Linear);
    engine.step(0.5);
    EXPECT_EQ(v2.value<Vec2>(), (Vec2{1, -2}));
    EXPECT_EQ(v3.value<Vec3>(), (Vec3{2, 3, 0}));
    Color c = col.value<Color>();
    EXPECT_FLOAT_EQ(c.r, 0.5f);
    EXPECT_FLOAT_EQ(c.g, 0.75f);
    EXPECT_FLOAT_EQ(c.a, 0.5f);
    Quat mid = rot.value<Quat>();
    Quat expected = Quat::fromEuler({0, 0, -45});
    // q and -q are the same rotation, so the absolute dot product is compared with 1 instead of
    // the components one by one.
    EXPECT_NEAR(std::fabs(mid.x * expected.x + mid.y * expected.y + mid.z * expected.z + mid.w * expected.w), 1.0f, 1e-5f);
}

TEST(Tween, DestroyedTargetStopsTheTweenSilently) {
    TestEngine engine;
    std::vector<std::string> errors;
    // Collects the engine's error messages while capture is in scope, so that the test can tell a
    // silent stop from a logged failure.
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    auto& go = engine.createObject("go");
    SceneObject* o = &go;
    int calls = 0;
    Tween t = engine.service<TweenManager>()
                  .to([o] { return o->localPosition.get().x; }, [o, &calls](float x) { o->localPosition = withX(o->localPosition, x), ++calls; }, 5.0f, 1.0)
                  .setTarget(go)
                  .onUpdate([&] { ++calls; })
                  .onComplete([&] { ++calls; });
    engine.step(0.1);
    EXPECT_EQ(calls, 2);
    engine.destroy(go);
    engine.step(0.1);  // the object goes at the end of this frame
    // destroy() leaves the object in place until the end of the frame, so calls made during that
    // frame are allowed. Counting starts again only once the object is gone.
    calls = 0;
    engine.step(0.1);
    engine.step(1.0);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(t.isActive());
    // An explicit complete() on the ended handle must not run the completion callback late.
    t.complete();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(engine.service<TweenManager>().activeCount(), 0u);
}

TEST(Tween, FailingCallbackIsLoggedAndOthersGoOn) {
    TestEngine engine;
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    Prop a, b, c;
    bool completed = false;
    // Made first, so it steps first: were its error to leave the frame loop, neither of the tweens
    // below would get their turn.
    Tween bad = engine.service<TweenManager>().to(a.getter(), a.setter(), 1.0f, 0.5).onUpdate([] { throw std::runtime_error("boom"); });
    engine.service<TweenManager>().to(b.getter(), b.setter(), 1.0f, 0.5).onComplete([&] { completed = true; });
    Tween failing = engine.service<TweenManager>().to(c.getter(), c.setter(), 1.0f, 0.5).onComplete([] { throw std::runtime_error("late"); });
    engine.step(0.25);
    EXPECT_TRUE(bad.isActive()) << "a callback's error does not end its tween";
    engine.step(0.25);
    EXPECT_EQ(a.value, 1.0f);
    EXPECT_TRUE(completed);
    EXPECT_FALSE(failing.isActive());
    // Two update errors, one for each frame, and one from the completion. The failing tween still
    // ends, so its completion is not tried again.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "tween update callback failed: boom");
    EXPECT_EQ(errors[2], "tween completion callback failed: late");
}

TEST(Tween, FailingSetterEndsOnlyItsTween) {
    TestEngine engine;
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    Prop p;
    int completions = 0;
    Tween bad = engine.service<TweenManager>()
                    .to([] { return 0.0f; }, [](float) { throw std::runtime_error("no element"); }, 1.0f, 1.0)
                    .onComplete([&] { ++completions; });
    Tween good = engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0);
    engine.step(0.5);
    engine.step(0.5);
    EXPECT_FALSE(bad.isActive());
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(p.value, 1.0f);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "tween setter failed: no element");
    (void)good;
}

TEST(Tween, CallbacksMayKillEverythingIncludingThemselves) {
    TestEngine engine;
    Prop a, b, c, d;
    Tween fresh;
    int completions = 0;
    Tween ta = engine.service<TweenManager>().to(a.getter(), a.setter(), 1.0f, 1.0).onComplete([&] { ++completions; });
    Tween tb = engine.service<TweenManager>().to(b.getter(), b.setter(), 1.0f, 1.0).onComplete([&] { ++completions; });
    // Tweens step in the order they were made, so ta has moved when this runs, and tc has not. The
    // callback belongs to a tween that it ends itself and goes on running after the kill, so the
    // manager has to cope with its list changing under the loop.
    tb.onUpdate([&] {
        engine.service<TweenManager>().killAll();
        fresh = engine.service<TweenManager>().to(d.getter(), d.setter(), 1.0f, 1.0);  // made after the kill: it lives
    });
    Tween tc = engine.service<TweenManager>().to(c.getter(), c.setter(), 1.0f, 1.0).onComplete([&] { ++completions; });
    engine.step(0.5);
    EXPECT_EQ(a.sets.size(), 1u) << "stepped before the kill";
    EXPECT_TRUE(c.sets.empty()) << "killed before its turn";
    EXPECT_FALSE(ta.isActive());
    EXPECT_FALSE(tb.isActive());
    EXPECT_FALSE(tc.isActive());
    EXPECT_TRUE(fresh.isActive());
    EXPECT_TRUE(d.sets.empty()) << "a tween made during a frame starts on the next";
    engine.step(0.5);
    EXPECT_EQ(d.sets.size(), 1u);
    EXPECT_EQ(completions, 0);
    // Only fresh is left; the three killed tweens are no longer counted and did not complete.
    EXPECT_EQ(engine.service<TweenManager>().activeCount(), 1u);
}

TEST(Tween, SelfKillAndSelfCompleteFromInsideCallbacks) {
    TestEngine engine;
    Prop p, q, r;
    int completions = 0;
    // Declared before it is assigned because the callback below refers to the handle itself.
    Tween self;
    self = engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0).onComplete([&] { ++completions; });
    self.onUpdate([&] { self.kill(); });
    Tween done;
    // complete() from the update runs this callback, which in turn calls kill and complete on the
    // same tween. The tween must count as ended before its callback is called, otherwise it would
    // complete over and over.
    done = engine.service<TweenManager>().to(q.getter(), q.setter(), 1.0f, 1.0).setEase(TweenEase::Linear).onComplete([&] {
        ++completions;
        done.kill();  // as the script helper does: kill if still active, without completing again
        done.complete();
    });
    done.onUpdate([&] { done.complete(); });
    // A completion callback that starts a new tween (chaining).
    Tween next;
    // This tween needs 0.1 s of a 0.5 s frame. The 0.4 s left over are not passed on to next,
    // which starts with the following frame and is still active after this one.
    engine.service<TweenManager>().to(r.getter(), r.setter(), 1.0f, 0.1).onComplete([&] {
        next = engine.service<TweenManager>().to(r.getter(), r.setter(), 0.0f, 0.1);
    });
    engine.step(0.5);
    EXPECT_FALSE(self.isActive());
    EXPECT_FALSE(done.isActive());
    EXPECT_EQ(q.value, 1.0f);
    // The one completion is from done; self was killed in its first update and so has none.
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(next.isActive());
    engine.step(0.1);
    EXPECT_EQ(r.value, 0.0f);
    EXPECT_FALSE(next.isActive());
}

TEST(Tween, UnscaledTweensIgnoreTheTimeScale) {
    TestEngine engine;
    // With a scale of 0 game time stands still, and only the unscaled tween moves.
    engine.time.timeScale = 0;
    Prop scaled, unscaled;
    engine.service<TweenManager>().to(scaled.getter(), scaled.setter(), 1.0f, 1.0).setEase(TweenEase::Linear);
    engine.service<TweenManager>().to(unscaled.getter(), unscaled.setter(), 1.0f, 1.0).setEase(TweenEase::Linear).setUnscaled();
    engine.step(0.25);
    EXPECT_EQ(scaled.value, 0.0f);
    EXPECT_FLOAT_EQ(unscaled.value, 0.25f);
    // The scaled tween now gets 2 * 0.25 = 0.5 s in one frame, while the other adds a second 0.25
    // to its first. Both are therefore at 0.5.
    engine.time.timeScale = 2;
    engine.step(0.25);
    EXPECT_FLOAT_EQ(scaled.value, 0.5f);
    EXPECT_FLOAT_EQ(unscaled.value, 0.5f);
}

TEST(Tween, PausePlayKillCompleteThroughHandles) {
    TestEngine engine;
    Prop p;
    int completions = 0;
    Tween t = engine.service<TweenManager>().to(p.getter(), p.setter(), 8.0f, 1.0).setEase(TweenEase::Linear).onComplete([&] { ++completions; });
    engine.step(0.25);
    // A paused tween still counts as active. The 0.25 s spent paused are not caught up afterwards:
    // the value goes from 2 to 4 on the next frame played, not to 6.
    t.pause();
    EXPECT_TRUE(t.isActive());
    EXPECT_FALSE(t.isPlaying());
    engine.step(0.25);
    EXPECT_FLOAT_EQ(p.value, 2.0f);
    EXPECT_DOUBLE_EQ(t.elapsed(), 0.25);
    EXPECT_DOUBLE_EQ(t.duration(), 1.0);
    t.play();
    engine.step(0.25);
    EXPECT_FLOAT_EQ(p.value, 4.0f);
    // Jumps from 4 to the end value and runs the completion at once, without waiting for a frame.
    t.complete();
    EXPECT_EQ(p.value, 8.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.isActive());
    // Repeated calls on the ended handle change nothing; the count of 1 below covers them together
    // with the settings.
    t.complete();
    t.kill();
    t.setEase(TweenEase::InBack).setLoops(3).setDelay(1);  // an ended handle ignores settings
    EXPECT_EQ(completions, 1);

    Tween k = engine.service<TweenManager>().to(p.getter(), p.setter(), 0.0f, 1.0).onComplete([&] { ++completions; });
    // Killed before its first frame, so the value keeps the 8 that the completed tween left.
    k.kill();
    engine.step(1);
    EXPECT_EQ(p.value, 8.0f);
    EXPECT_EQ(completions, 1) << "a killed tween never completes";

    Tween endless = engine.service<TweenManager>().to(p.getter(), p.setter(), 10.0f, 1.0).setLoops(-1).onComplete([&] { ++completions; });
    engine.step(0.5);
    // An endless tween has no last play to jump to, so the end value of the current one, 10, is
    // used, and the completion callback runs although the loops would never have ended.
    endless.kill(true);  // completes the current play
    EXPECT_EQ(p.value, 10.0f);
    EXPECT_EQ(completions, 2);
}

TEST(Tween, HandlesOutliveTheirManager) {
    Tween t;
    {
        TestEngine engine;
        t = engine.service<TweenManager>().value(0.0f, 1.0f, 1.0);
        EXPECT_TRUE(t.isActive());
    }
    EXPECT_FALSE(t.isActive());
    t.kill();
    t.complete();
    EXPECT_EQ(t.elapsed(), 0);
    EXPECT_FALSE(Tween().isActive());
}

TEST(Tween, BadDurationsAndDelaysCountAsZero) {
    TestEngine engine;
    Prop p, q;
    int completions = 0;
    // NaN compares false with every number, so a check for values below zero would not catch it.
    // Here it is the delay, and in the tween below the duration.
    engine.service<TweenManager>().to(p.getter(), p.setter(), 4.0f, -2.0).setDelay(std::nan("")).onComplete([&] { ++completions; });
    // With no length, unlimited plays would fit into one frame, and stepping through them would
    // never return. The incremental loop makes the number of plays visible: 4 after the first
    // frame, 8 after the second.
    Tween endless = engine.service<TweenManager>().to(q.getter(), q.setter(), 4.0f, std::nan("")).setLoops(-1, TweenLoopType::Incremental);
    engine.step(0.1);
    EXPECT_EQ(p.value, 4.0f) << "a negative duration ends at the first step";
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(q.value, 4.0f);
    engine.step(0.1);
    EXPECT_EQ(q.value, 8.0f) << "an endless zero-length loop plays once per frame";
    EXPECT_TRUE(endless.isActive());
}

TEST(Tween, KillTargetEndsTheTweensOfOneObject) {
    TestEngine engine;
    auto& a = engine.createObject("a");
    auto& b = engine.createObject("b");
    Prop pa, pb;
    Tween ta1 = engine.service<TweenManager>().to(pa.getter(), pa.setter(), 1.0f, 1.0).setTarget(a);
    Tween ta2 = engine.service<TweenManager>().shakePosition(a, 1.0);
    Tween tb = engine.service<TweenManager>().to(pb.getter(), pb.setter(), 1.0f, 1.0).setTarget(b);
    // The result is the number of tweens ended. The shake counts although no setTarget was called
    // for it, so shakePosition ties itself to its object.
    EXPECT_EQ(engine.service<TweenManager>().killTarget(a), 2);
    EXPECT_FALSE(ta1.isActive());
    EXPECT_FALSE(ta2.isActive());
    EXPECT_TRUE(tb.isActive());
}

TEST(Tween, ACallbackDestroyingAnotherTargetStopsThatTweenAtOnce) {
    TestEngine engine;
    auto& victim = engine.createObject("victim");
    SceneObject* v = &victim;
    int victimSets = 0;
    Prop p;
    // This tween was made first, so it destroys the victim in the same frame in which the second
    // tween is still to step. It captures v by reference and clears it, so that the destruction
    // happens once.
    engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0).onUpdate([&] {
        if (v) engine.destroyImmediate(*v);
        v = nullptr;
    });
    Tween t = engine.service<TweenManager>()
                  .to([v] { return v->localPosition.get().x; }, [v, &victimSets](float x) { v->localPosition = withX(v->localPosition, x), ++victimSets; }, 1.0f, 1.0)
                  .setTarget(victim);
    engine.step(0.5);
    EXPECT_EQ(victimSets, 0);
    EXPECT_FALSE(t.isActive());
}

TEST(Tween, CompletingDuringTheDelayReadsTheStartAndEnds) {
    TestEngine engine;
    Prop p;
    p.value = 1;
    int completions = 0;
    Tween t = engine.service<TweenManager>().to(p.getter(), p.setter(), 9.0f, 1.0).setDelay(5).onComplete([&] { ++completions; });
    engine.step(0.5);
    // The first play has not begun, so no start value has been read yet. Completing has to catch
    // up on that, then set the end value of 9, with 4.5 s of the delay still to go.
    t.complete();
    EXPECT_EQ(p.value, 9.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(t.isActive());
}

TEST(Tween, KillAllCanCompleteEveryTween) {
    TestEngine engine;
    Prop a, b;
    int completions = 0;
    engine.service<TweenManager>().to(a.getter(), a.setter(), 3.0f, 1.0).onComplete([&] { ++completions; });
    engine.service<TweenManager>().to(b.getter(), b.setter(), 4.0f, 1.0).setLoops(-1).onComplete([&] { ++completions; });
    // No frame has run so far, and one of the tweens is endless; both still jump to their end
    // value and complete. Without the argument, killAll leaves the values as they are and runs no
    // completions.
    engine.service<TweenManager>().killAll(true);
    EXPECT_EQ(a.value, 3.0f);
    EXPECT_EQ(b.value, 4.0f);
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(engine.service<TweenManager>().activeCount(), 0u);
}

TEST(Tween, IncrementalRotationsKeepTurning) {
    TestEngine engine;
    Tween t = engine.service<TweenManager>()
                  .value(Quat{}, Quat::fromEuler({0, 0, 90}), 1.0)
                  .setEase(TweenEase::Linear)
                  .setLoops(3, TweenLoopType::Incremental);
    engine.step(1.5);  // half way through the second quarter turn: 135 degrees
    Quat q = t.value<Quat>();
    Quat expected = Quat::fromEuler({0, 0, 135});
    EXPECT_NEAR(std::fabs(q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w), 1.0f, 1e-5f);
    // The handle reads nothing once the tween has ended, so the final rotation is recorded from
    // the update callback, where the value can still be read.
    Quat last;
    t.onUpdate([&] { last = t.value<Quat>(); });
    // This passes the end at 3 s. Each play turned on by 90 degrees from where the last one
    // stopped, which makes 270 in all.
    engine.step(2);
    Quat end = Quat::fromEuler({0, 0, 270});
    EXPECT_NEAR(std::fabs(last.x * end.x + last.y * end.y + last.z * end.z + last.w * end.w), 1.0f, 1e-5f);
    EXPECT_FALSE(t.isActive());
}

// Records the tweened value as seen by the hooks around the tweens' place in the frame.
struct Observer : SceneComponent {
    // Both pointers are borrowed from the test and have to be set before the first step, as the
    // hooks use them without a check.
    const float* value = nullptr;
    std::vector<std::string>* log = nullptr;
    void Update() override { log->push_back("update " + std::to_string(*value)); }
    void LateUpdate() override { log->push_back("late " + std::to_string(*value)); }
};

TEST(Tween, TweensAdvanceAfterUpdateAndBeforeLateUpdate) {
    TestEngine engine;
    Prop p;
    std::vector<std::string> log;
    auto& o = engine.createObject("o").addComponent<Observer>();
    o.value = &p.value;
    o.log = &log;
    engine.step(0.1);  // starts the component
    // The hooks have already logged during the starting frame; those lines go, so that the two
    // left below belong to the one frame with the tween.
    log.clear();
    engine.service<TweenManager>().to(p.getter(), p.setter(), 1.0f, 1.0).setEase(TweenEase::Linear);
    engine.step(0.5);
    ASSERT_EQ(log.size(), 2u);
    // Update still sees the value from before this frame's tween step, and LateUpdate sees the new
    // one. Code that follows a tweened value within the same frame therefore has to run in
    // LateUpdate.
    EXPECT_EQ(log[0], "update 0.000000");
    EXPECT_EQ(log[1], "late 0.500000");
}

}  // namespace
}  // namespace tw
