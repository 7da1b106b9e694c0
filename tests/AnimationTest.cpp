// Animation: clip files, curve sampling, wrap modes, events, the Animation and Animator components,
// clips from scene files and bundles, and a rendered frame of an animated element.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "app/ExposedClasses.h"
#include "platform/animation/Animation.h"
#include "platform/animation/AnimationClip.h"
#include "platform/animation/AnimationSystem.h"
#include "platform/animation/Animator.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/ScriptState.h"
#include "platform/binding/Stack.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ResourceBundle.h"
#include "platform/uikit/Graphic.h"
#include "script/CUIBase.h"
#include "support/RenderFixture.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace tw {
namespace {

// The name "test" is the source that the parser puts into its error messages;
// BadClipsGiveClearErrors looks for it there. Malformed JSON throws AnimationError out of this
// helper.
std::shared_ptr<AnimationClip> clip(const std::string& json) { return AnimationClip::fromJson("test", json); }

// A clip moving x from 0 to 10 over a second, with events at 0, 0.5 and 1.
const char* const Slide = R"({"curves": [{"property": "position.x", "keys": [[0, 0], [1, 10]]}],
    "events": [{"time": 0, "function": "Hit", "string": "start"}, {"time": 0.5, "function": "Hit", "string": "half"},
               {"time": 1, "function": "Hit", "string": "end"}]})";

// One clip carries a curve for each interpolation, with a second cubic one, and the cases pick a
// curve by its index in the file. The linear curve has keys at uneven distances, so time 2 lies
// halfway between the keys at 1 and 3 and gives 20.
TEST(AnimationCurve, SamplesLinearCubicAndConstantKeys) {
    auto c = clip(R"({"curves": [
        {"property": "position.x", "keys": [[0, 0], [1, 10], [3, 30]]},
        {"property": "position.y", "interpolation": "cubic",
         "keys": [{"time": 0, "value": 0, "outTangent": 0}, {"time": 1, "value": 1, "inTangent": 0}]},
        {"property": "position.z", "interpolation": "cubic",
         "keys": [{"time": 0, "value": 0, "outTangent": 4}, {"time": 1, "value": 0, "inTangent": -4}]},
        {"property": "scale.x", "interpolation": "constant", "keys": [[0, 1], [0.5, 2]]}]})");
    // The expected cubic values come from the Hermite form. With flat tangents, 0.25 gives 3 *
    // 0.0625 - 2 * 0.015625 = 0.15625. For the hump both key values are 0, so the tangents 4 and
    // -4 alone give 0.125 * 4 + 0.125 * 4 = 1 at the middle. A constant key holds until the next
    // key's time and changes exactly on it: 0.49 still shows 1, 0.5 shows 2.
    struct Case { int curve; float time; float value; };
    const Case cases[] = {
        {0, -1, 0},   {0, 0, 0},    {0, 0.25f, 2.5f}, {0, 1, 10},     {0, 2, 20}, {0, 9, 30},   // linear, clamped at both ends
        {1, 0.5f, 0.5f}, {1, 0.25f, 0.15625f}, {1, 0.75f, 0.84375f},                            // flat tangents: smoothstep
        {2, 0.5f, 1.0f}, {2, 0.25f, 0.75f},                                                     // a hump from the tangents alone
        {3, 0.49f, 1}, {3, 0.5f, 2}, {3, 2, 2},                                                 // steps
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.curve) + " at " + std::to_string(k.time));
        // Starting anew from segment 0 keeps the cases independent of their order. The first
        // argument of evaluate is the component, and 0 is the one component these curves have.
        int hint = 0;
        EXPECT_NEAR(c->curves()[static_cast<std::size_t>(k.curve)].evaluate(0, k.time, hint), k.value, 1e-5);
    }
    // A hint left by an earlier sample far away still finds the right segment.
    int hint = 1;
    // Hint 1 names the segment from time 1 to 3, but 0.5 lies in segment 0. The search has to go
    // backwards and store the segment it found, so that the next sample starts from there.
    EXPECT_NEAR(c->curves()[0].evaluate(0, 0.5f, hint), 5, 1e-5);
    EXPECT_EQ(hint, 0);
}

// Comparisons with NaN are false, so a segment search can end anywhere. Both possible starting
// segments must lead to the first key's values, not to NaN or to a later key.
TEST(AnimationCurve, ATimeThatIsNoNumberHoldsTheFirstKey) {
    auto c = clip(R"({"curves": [{"property": "position", "keys": [[0, [1, 2, 3]], [1, [10, 20, 30]], [3, [5, 5, 5]]]}]})");
    for (int start : {0, 1}) {
        SCOPED_TRACE("hint " + std::to_string(start));
        int hint = start;
        // The array is left uninitialised on purpose of the check: evaluateAll has to write the
        // whole of it, including a 0 in the fourth place, which a three-component position does
        // not have.
        std::array<float, 4> all;
        c->curves()[0].evaluateAll(std::nanf(""), hint, all);
        EXPECT_EQ(all, (std::array<float, 4>{1, 2, 3, 0}));
        // With room for exactly three components the result is the same. This call starts from
        // whatever hint the call before it left.
        std::array<float, 3> whole;
        c->curves()[0].evaluateAll(std::nanf(""), hint, whole);
        EXPECT_EQ(whole, (std::array<float, 3>{1, 2, 3}));
    }
}

TEST(AnimationCurve, CubicTangentsNotGivenFollowTheNeighbours) {
    auto c = clip(R"({"curves": [{"property": "position.x", "interpolation": "cubic", "keys": [[0, 0], [1, 1], [2, 2]]}]})");
    int hint = 0;
    // The middle key's slope is 1 (its neighbours' line); the ends are flat.
    EXPECT_FLOAT_EQ(c->curves()[0].keys[1].inTangent[0], 1);
    // A flat end bends the curve although the three keys lie on one line. Halfway between the last
    // two keys a straight line would give 1.5; the slope of 1 on the left and 0 on the right give
    // 1.625.
    EXPECT_FLOAT_EQ(c->curves()[0].keys[0].outTangent[0], 0);
    EXPECT_NEAR(c->curves()[0].evaluate(0, 1.5f, hint), 1.625f, 1e-5);  // 0.5 * 1 + 0.125 * 1 + 0.5 * 2 - 0.125 * 0
}

// The clip length is 1 throughout. Loop maps a time on the boundary to the start of the next pass,
// so 2 shows 0, while PingPong at 1 shows the far end. PingPong runs back in its second pass, 2 -
// 1.25 = 0.75, and forward again in its third. Times before the start or after the end are clamped
// for Once.
TEST(AnimationCurve, WrapModesMapPlayTime) {
    // The play time is a double because a float near 360000 has steps of 0.03125 and could not
    // hold the 0.1 at the end.
    struct Case { WrapMode mode; double t; float shown; };
    const Case cases[] = {
        {WrapMode::Once, 0.5f, 0.5f},      {WrapMode::Once, 1.5f, 1},         {WrapMode::Once, -1, 0},
        {WrapMode::Loop, 1.25f, 0.25f},    {WrapMode::Loop, 2, 0},            {WrapMode::Loop, 3.75f, 0.75f},
        {WrapMode::PingPong, 0.5f, 0.5f},  {WrapMode::PingPong, 1.25f, 0.75f}, {WrapMode::PingPong, 2.25f, 0.25f},
        {WrapMode::PingPong, 1, 1},        {WrapMode::ClampForever, 7, 1},
        {WrapMode::Loop, 360000.1, 0.1f},  // a hundred hours of looping keep the frame exact
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + " at " + std::to_string(c.t));
        EXPECT_NEAR(wrapTime(c.t, 1, c.mode), c.shown, 1e-5);
    }
}

// The events a run of frames meets, as their string arguments.
std::vector<std::string> eventsOver(WrapMode mode, const std::vector<double>& frames) {
    auto c = clip(Slide);
    std::vector<std::string> met;
    // Play time runs on without wrapping; eventsCrossed gets the raw span of the frame and works
    // out the passes from the mode.
    double t = 0;
    bool first = true;
    for (double dt : frames) {
        // The flag first makes the starting moment count, so the event at time 0 is met. A later
        // frame begins where the one before it ended, and an event on that seam has already been
        // reported, so its start must not count again.
        eventsCrossed(*c, mode, t, t + dt, first, [&](const AnimationEvent& e) { met.push_back(e.stringParameter); });
        t += dt;
        first = false;
    }
    return met;
}

TEST(AnimationEvents, EachIsMetOncePerPass) {
    using V = std::vector<std::string>;
    // In a loop the end of one pass and the start of the next are the same moment, and both events
    // are met, in that order. Four frames of 0.5 therefore end at 2 with "end" and "start". The
    // frames 0.2 and 2.1 reach 2.3, which is two whole passes and the start of a third. Ping-pong
    // reaches 2.25 and meets the events at 0, 0.5, 1, 1.5 and 2, the turning points once.
    struct Case { const char* name; WrapMode mode; std::vector<double> frames; V met; };
    const Case cases[] = {
        {"once, small frames", WrapMode::Once, {0.3, 0.3, 0.3, 0.3, 0.3}, {"start", "half", "end"}},
        {"once, one long frame", WrapMode::Once, {5}, {"start", "half", "end"}},
        {"loop, a frame across the boundary", WrapMode::Loop, {0.4, 0.5, 0.3, 0.3}, {"start", "half", "end", "start", "half"}},
        {"loop, frames landing on the boundary", WrapMode::Loop, {0.5, 0.5, 0.5, 0.5}, {"start", "half", "end", "start", "half", "end", "start"}},
        {"loop, a frame spanning two passes", WrapMode::Loop, {0.2, 2.1}, {"start", "half", "end", "start", "half", "end", "start"}},
        {"ping-pong turns once at each end", WrapMode::PingPong, {0.75, 0.75, 0.75}, {"start", "half", "end", "half", "start"}},
        {"clamp meets the end once", WrapMode::ClampForever, {0.6, 0.6, 0.6, 0.6}, {"start", "half", "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventsOver(c.mode, c.frames), c.met);
    }
}

// Counts the events it receives.
struct Receiver : SceneComponent {
    // Holds the string arguments in order of arrival. An argument that makes Hit throw is not
    // recorded.
    std::vector<std::string> heard;
    // Two arguments provoke special situations: "boom" throws in the middle of event delivery, and
    // "drop" removes the clip named "dropped" while its events are being delivered. The latter
    // needs an Animation on the same object.
    void Hit(const std::string& s) {
        if (s == "boom") throw std::runtime_error("the receiver fails");
        if (s == "drop") sceneObject().getComponent<Animation>()->RemoveClip("dropped");
        heard.push_back(s);
    }
};

// GoogleTest builds a new fixture object for each test, so each starts with an empty engine and
// time at zero. The class bindings, in contrast, are shared by the whole process.
class Animating : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerExposedClasses();
        // The suite's set-up can run more than once in a process, for example when tests are
        // repeated, and the flag keeps Receiver from being defined a second time.
        static bool bound = false;
        if (!bound) {
            // C++ cannot look up a method by its name at run time, so this binding is what
            // connects the "function": "Hit" of a clip's event to the method.
            defineClass<Receiver>("AnimationTestReceiver").base<SceneComponent>().component().method("Hit", &Receiver::Hit);
            bound = true;
        }
    }
    // Many short steps, not one long one, since components are updated and events delivered step
    // by step.
    void frames(int n, double dt) {
        for (int i = 0; i < n; ++i) engine.step(dt);
    }
    Engine engine;
};

TEST_F(Animating, AnimationPlaysStopsAndCallsEventsOnTheObjectsComponents) {
    auto& o = engine.createObject("Slider");
    auto& receiver = o.addComponent<Receiver>();
    auto& a = o.addComponent<Animation>();
    // Set before the first step, because that step enables the component and would otherwise start
    // playback by itself.
    a.setPlayAutomatically(false);
    a.AddClip(clip(Slide), "slide");
    // A step of 0 enables the new components without moving the time on, so the frames counted
    // below start exactly at 0.
    engine.step(0);
    EXPECT_TRUE(a.Play("slide"));
    // An unknown name is refused with false and leaves the clip that was just started running, as
    // the positions below show.
    EXPECT_FALSE(a.Play("missing"));
    // Four steps of 0.125 make exactly 0.5 s, since 0.125 has no rounding error in binary. The
    // event at 0.5 thus lies on the end of the last frame and must already be heard.
    frames(4, 0.125);
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-4);
    EXPECT_EQ(receiver.heard, (std::vector<std::string>{"start", "half"}));
    EXPECT_NEAR(a.GetState("slide")->normalizedTime(), 0.5, 1e-9);
    frames(8, 0.125);  // past the end: a Once clip shows its last frame, then stops
    EXPECT_NEAR(o.localPosition.get().x, 10, 1e-4);
    EXPECT_EQ(receiver.heard, (std::vector<std::string>{"start", "half", "end"}));
    EXPECT_FALSE(a.isPlaying());

    // Speed and wrap mode of the state; Stop leaves the last pose.
    a.Play("slide");
    // At speed 2 the six frames below advance the play time by 6 * 0.125 * 2 = 1.5. In PingPong
    // that is 0.5 into the way back, where x is 5 again.
    a.GetState("slide")->setSpeed(2);
    a.GetState("slide")->setWrapMode(WrapMode::PingPong);
    frames(6, 0.125);  // play time 1.5: halfway back
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-4);
    a.Stop("");
    // Further frames after Stop must not write to the object: x stays at 5 and does not jump to
    // the clip's start.
    frames(2, 0.125);
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-4);
    EXPECT_FALSE(a.IsPlaying("slide"));
}

TEST_F(Animating, SamplingUsesTheGamesScaledTime) {
    auto& o = engine.createObject("Slow");
    auto& a = o.addComponent<Animation>();
    a.setClip(clip(Slide));
    engine.step(0);  // enabled: the default clip plays by itself
    // Four frames of 0.25 s at half speed give 0.5 s of play time, so x is 5 and not 10. With a
    // scale of 0 the same frames add nothing and the pose is held.
    engine.time.timeScale = 0.5f;
    frames(4, 0.25);
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-4);
    engine.time.timeScale = 0;
    frames(4, 0.25);
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-4);
}

TEST_F(Animating, ALoopingClipFollowsTheSceneAsItChanges) {
    // A child's whole position and scale, looping: the objects the clip drives are found again
    // after the child is destroyed and another takes its name, or the child moves away.
    auto& root = engine.createObject("Root");
    auto& a = root.addComponent<Animation>();
    a.setClip(clip(R"({"wrapMode": "Loop", "curves": [
        {"path": "arm", "property": "position", "keys": [[0, [0, 0, 0]], [1, [10, 20, 30]]]},
        {"path": "arm", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [3, 3, 3]]]}]})"));
    // Kept as a pointer because the child is replaced further down, and a reference could not be
    // bound to the new object.
    auto* arm = &engine.createObject("arm", &root);
    engine.step(0);
    // Loop maps 1.25 to 0.25, so y is 20 * 0.25 = 5 and the scale is 1 + 2 * 0.25 = 1.5.
    frames(5, 0.25);  // 1.25 s: a quarter into the second pass
    EXPECT_NEAR(arm->localPosition.get().y, 5, 1e-4);
    EXPECT_NEAR(arm->localScale.get().x, 1.5f, 1e-4);

    // The old child is gone when this call returns, so arm dangles until the next line assigns it.
    // The animation must not write through a target it remembered either; it has to find the new
    // child by the path "arm".
    engine.destroyImmediate(*arm);
    arm = &engine.createObject("arm", &root);
    frames(1, 0.25);  // 1.5 s
    EXPECT_NEAR(arm->localPosition.get().z, 15, 1e-4);
    EXPECT_NEAR(arm->localScale.get().y, 2, 1e-4);

    arm->setParent(nullptr);
    // A marker the clip would overwrite: were the object still driven, x would be 7.5 at 1.75 s.
    arm->localPosition = Vec3{-1, -1, -1};
    frames(1, 0.25);
    EXPECT_FLOAT_EQ(arm->localPosition.get().x, -1);  // no longer below the animating object
}

// Both clips hold a constant position, 0 and 100, so x shows the weight of "away" directly in per
// cent. They last 10 s, so neither ends during the test and the fade alone can stop one.
TEST_F(Animating, CrossFadeBlendsByWeight) {
    auto& o = engine.createObject("Fader");
    auto& a = o.addComponent<Animation>();
    a.setPlayAutomatically(false);
    a.AddClip(clip(R"({"curves": [{"property": "position", "keys": [[0, [0, 0, 0]], [10, [0, 0, 0]]]}]})"), "rest");
    a.AddClip(clip(R"({"curves": [{"property": "position", "keys": [[0, [100, 0, 0]], [10, [100, 0, 0]]]}]})"), "away");
    engine.step(0);
    a.Play("rest");
    engine.step(0.1);
    // Over a fade of 1 s, five frames of 0.1 s give both clips weight 0.5: 0 * 0.5 + 100 * 0.5 =
    // 50. Until the fade is over both of them count as playing.
    a.CrossFade("away", 1);
    frames(5, 0.1);  // halfway through the fade
    EXPECT_NEAR(o.localPosition.get().x, 50, 1e-3);
    EXPECT_TRUE(a.IsPlaying("rest"));
    // Six more frames go to 1.1 s, clearly beyond the fade's end. Ten additions of 0.1 fall
    // slightly short of 1 in binary, so a check right on the end would be fragile.
    frames(6, 0.1);
    EXPECT_NEAR(o.localPosition.get().x, 100, 1e-3);
    EXPECT_FALSE(a.IsPlaying("rest"));
}

// Paths are relative to the object that carries the Animation, and a curve without a path drives
// that object itself. Colour and alpha name no component, yet reach the Image and the CanvasGroup,
// while other fields are addressed by component type and field name. The path "Nobody" matches no
// object, and that curve must not disturb the others.
TEST_F(Animating, ClipsDriveRotationScaleColourAlphaActiveAndComponentFields) {
    auto& root = engine.createObject("Panel");
    auto& icon = engine.createObject("Icon", &root);
    auto& badge = engine.createObject("Badge", &icon);
    auto& label = engine.createObject("Label", &root).addComponent<Text>();
    auto& image = icon.addComponent<Image>();
    auto& group = root.addComponent<CanvasGroup>();
    auto& a = root.addComponent<Animation>();
    a.setClip(clip(R"({"curves": [
        {"path": "Icon", "property": "rotation.z", "keys": [[0, 0], [1, 90]]},
        {"path": "Icon", "property": "scale", "keys": [[0, [1, 1, 1]], [1, [3, 2, 1]]]},
        {"path": "Icon", "property": "color", "keys": [[0, [1, 1, 1, 1]], [1, [0, 1, 0, 0.5]]]},
        {"property": "alpha", "keys": [[0, 1], [1, 0]]},
        {"path": "Icon/Badge", "property": "active", "keys": [[0, 1], [0.5, 0]]},
        {"path": "Label", "component": "Text", "property": "lineSpacing", "keys": [[0, 1], [1, 2]]},
        {"path": "Label", "component": "Text", "property": "fontSize", "keys": [[0, 10], [1, 20]]},
        {"path": "Nobody", "property": "position.x", "keys": [[0, 0], [1, 1]]}]})"));
    engine.step(0);
    // At 0.75 s the rotation is 90 * 0.75 = 67.5, the scale 1 + 2 * 0.75 = 2.5 and the colour's
    // alpha 1 - 0.5 * 0.75 = 0.625. The active curve is past its last key, so it holds 0 and the
    // badge is switched off.
    frames(3, 0.25);
    EXPECT_NEAR(icon.localRotation.get().eulerAngles().z, 67.5f, 1e-3);
    EXPECT_NEAR(icon.localScale.get().x, 2.5f, 1e-5);
    EXPECT_NEAR(icon.localScale.get().y, 1.75f, 1e-5);
    EXPECT_NEAR(image.color.r, 0.25f, 1e-5);
    EXPECT_NEAR(image.color.a, 0.625f, 1e-5);
    EXPECT_NEAR(group.alpha, 0.25f, 1e-5);
    EXPECT_FALSE(badge.activeSelf());
    EXPECT_NEAR(label.lineSpacing, 1.75f, 1e-5);
    EXPECT_EQ(label.fontSize, 18);  // 17.5, rounded for a whole-number field
}

TEST_F(Animating, AnEffectEventRestartsTheEffectOfCAnimationEvent) {
    // The UI's effect restart: a clip's "eff" event reaches CAnimationEvent, which restarts its child.
    struct Counter : SceneComponent {
        // Goes up when the object is first enabled and again at each restart, so a restart is
        // visible as one more enable.
        int enables = 0;
        void OnEnable() override { ++enables; }
    };
    auto& o = engine.createObject("Button");
    // The child's name equals the event's string, which is how the effect to restart is chosen.
    // The event with "other" names no child and must leave the counter alone.
    auto& eff = engine.createObject("eff", &o);
    auto& counter = eff.addComponent<Counter>();
    o.addComponent<CAnimationEvent>();
    auto& a = o.addComponent<Animation>();
    a.setClip(clip(R"({"wrapMode": "Loop", "curves": [{"property": "scale.x", "keys": [[0, 1], [1, 1.2]]}],
                       "events": [{"time": 0.5, "function": "AnimationEventCallBack", "string": "eff"},
                                  {"time": 0.75, "function": "AnimationEventCallBack", "string": "other"}]})"));
    engine.step(0);
    EXPECT_EQ(counter.enables, 1);
    // The event is met at 0.5, 1.5 and 2.5, the last one exactly on the end of the tenth frame.
    // With the first enable that makes 1 + 3 = 4.
    frames(10, 0.25);  // 2.5 passes: the event at 0.5 is met three times
    EXPECT_EQ(counter.enables, 4);
}

// The first object's receiver throws at 0.1, within the first of two frames. Its own clip must
// still reach x = 5 at 0.5 s, and the second object must get both its movement and its events.
TEST_F(Animating, AReceiversErrorLeavesTheFramesOtherEventsAndClips) {
    auto& first = engine.createObject("First");
    first.addComponent<Receiver>();
    first.addComponent<Animation>().setClip(clip(R"({"curves": [{"property": "position.x", "keys": [[0, 0], [1, 10]]}],
        "events": [{"time": 0.1, "function": "Hit", "string": "boom"}]})"));
    auto& second = engine.createObject("Second");
    auto& heard = second.addComponent<Receiver>();
    second.addComponent<Animation>().setClip(clip(Slide));
    engine.step(0);
    frames(2, 0.25);
    EXPECT_NEAR(first.localPosition.get().x, 5, 1e-4);
    EXPECT_NEAR(second.localPosition.get().x, 5, 1e-4);
    EXPECT_EQ(heard.heard, (std::vector<std::string>{"start", "half"}));
}

TEST_F(Animating, AReceiverMayDropTheClipWhoseEventsItIsHearing) {
    auto& o = engine.createObject("Dropper");
    auto& heard = o.addComponent<Receiver>();
    auto& a = o.addComponent<Animation>();
    a.setPlayAutomatically(false);
    // The clip is handed over as a temporary, so the test keeps no owner of its own. Once "drop"
    // has removed it from the component, the delivery itself has to keep the events alive for
    // "after" to be heard. Without curves the clip gets its duration from "length".
    a.AddClip(clip(R"({"curves": [], "length": 1, "events": [{"time": 0.1, "function": "Hit", "string": "drop"},
        {"time": 0.2, "function": "Hit", "string": "after"}]})"), "dropped");
    engine.step(0);
    a.Play("dropped");
    engine.step(0.25);  // both events in one frame; the first removes their clip
    EXPECT_EQ(heard.heard, (std::vector<std::string>{"drop", "after"}));
    EXPECT_EQ(a.GetClipCount(), 0);
}

TEST_F(Animating, AnEventNoComponentReceivesIsReported) {
    auto& o = engine.createObject("Lonely");
    auto& a = o.addComponent<Animation>();
    a.setClip(clip(R"({"curves": [], "length": 1, "events": [{"time": 0.1, "function": "Nowhere"}]})"));
    engine.step(0);
    auto& system = engine.service<AnimationSystem>();
    AnimationEvent e;
    e.function = "Nowhere";
    // Called directly, deliver tells by its result that no component of the object took the event;
    // it does not throw.
    EXPECT_FALSE(system.deliver(o, e));
    frames(2, 0.1);  // logged, and the frame goes on
    // Holds if the clip has stopped or its time has passed the event at 0.1; after two frames of
    // 0.1 it stands near 0.2. The state is looked up under the clip's own name, as setClip was
    // given no other.
    EXPECT_FALSE(a.isPlaying() && a.GetState(a.clip()->name())->time() < 0.1);
}

// Each state holds x at a value of its own, 0, 10, 20, 30 or 40, so the position tells which state
// is shown and, during a blend, in what proportion. A transition from "*" applies in whatever
// state the machine is. A condition without a mode asks whether the trigger or boolean is set.
const char* const Machine = R"({
    "parameters": [{"name": "hop", "type": "Trigger"}, {"name": "run", "type": "Bool"},
                   {"name": "speed", "type": "Float"}, {"name": "level", "type": "Int", "default": 1}],
    "defaultState": "Idle",
    "states": [
        {"name": "Idle", "loop": true, "clip": {"curves": [{"property": "position.x", "keys": [[0, 0], [1, 0]]}]}},
        {"name": "Hop", "clip": {"curves": [{"property": "position.x", "keys": [[0, 10], [0.5, 10]]}]}},
        {"name": "Run", "loop": true, "clip": {"curves": [{"property": "position.x", "keys": [[0, 20], [1, 20]]}]}},
        {"name": "Fast", "loop": true, "clip": {"curves": [{"property": "position.x", "keys": [[0, 30], [1, 30]]}]}},
        {"name": "Top", "clip": {"curves": [{"property": "position.x", "keys": [[0, 40], [1, 40]]}]}}],
    "transitions": [
        {"from": "*", "to": "Top", "conditions": [{"parameter": "level", "mode": "Equals", "threshold": 9}]},
        {"from": "Idle", "to": "Hop", "conditions": [{"parameter": "hop"}], "duration": 0.2},
        {"from": "Hop", "to": "Idle", "exitTime": 1},
        {"from": "Idle", "to": "Run", "conditions": [{"parameter": "run"}]},
        {"from": "Run", "to": "Fast", "conditions": [{"parameter": "speed", "mode": "Greater", "threshold": 5}]},
        {"from": "Run", "to": "Idle", "conditions": [{"parameter": "run", "mode": "IfNot"}]}]})";

TEST_F(Animating, AnimatorTakesTransitionsOnItsParameters) {
    auto& o = engine.createObject("Hero");
    auto& m = o.addComponent<Animator>();
    m.setController(AnimatorController::fromJson("machine", Machine));
    // The first step enters the default state, and parameters with a "default" already have it.
    engine.step(0);
    EXPECT_EQ(m.currentStateName(), "Idle");
    EXPECT_EQ(m.GetInteger("level"), 1);

    m.SetTrigger("hop");
    // The blend starts and advances within the same frame: 0.1 of 0.2 s is half, so x lies at 5
    // between Idle's 0 and Hop's 10. The current state is already the target while the blend is
    // running.
    engine.step(0.1);  // the transition starts: halfway into a 0.2 s blend after this frame
    EXPECT_EQ(m.currentStateName(), "Hop");
    EXPECT_TRUE(m.isInTransition());
    EXPECT_NEAR(o.localPosition.get().x, 5, 1e-3);
    EXPECT_FALSE(m.GetBool("hop"));  // taken
    // Hop is now at 0.3 s: the 0.2 s blend is over, and its exit at the end of the 0.5 s clip is
    // still to come.
    frames(2, 0.1);
    EXPECT_FALSE(m.isInTransition());
    EXPECT_NEAR(o.localPosition.get().x, 10, 1e-3);
    // Hop reaches 0.5 s on the way. An exitTime of 1 means one full length of the clip, and this
    // transition has no duration, so no blend with Idle remains.
    frames(4, 0.1);  // Hop's exit time: back to Idle at once
    EXPECT_EQ(m.currentStateName(), "Idle");

    struct Step { const char* what; std::function<void()> act; const char* state; float x; };
    // The steps build on one another, as parameters and state carry over. Greater is strict: speed
    // 5 stays in Run, 6 moves on to Fast. Before Play("Run") the level and speed are reset, since
    // otherwise the "*" transition would lead straight back to Top or the speed on to Fast. The
    // boolean run is still true there, which keeps the machine in Run until the last step.
    const Step steps[] = {
        {"run", [&] { m.SetBool("run", true); }, "Run", 20},
        {"slow", [&] { m.SetFloat("speed", 5); }, "Run", 20},
        {"fast", [&] { m.SetFloat("speed", 6); }, "Fast", 30},
        {"any state", [&] { m.SetInteger("level", 9); }, "Top", 40},
        {"played", [&] { m.SetInteger("level", 1); m.SetFloat("speed", 0); m.Play("Run", 0); }, "Run", 20},
        {"stop running", [&] { m.SetBool("run", false); }, "Idle", 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        frames(2, 0.1);
        EXPECT_EQ(m.currentStateName(), s.state);
        EXPECT_NEAR(o.localPosition.get().x, s.x, 1e-3);
    }
    // Setting a parameter through the wrong type is an error, as hop is a trigger, and so is an
    // unknown parameter or state name. Nothing is ignored silently here.
    EXPECT_THROW(m.SetFloat("hop", 1), AnimationError);
    EXPECT_THROW(m.SetBool("nothing", true), AnimationError);
    EXPECT_THROW(m.Play("Nowhere", 0), AnimationError);
}

TEST(AnimationFiles, BadClipsGiveClearErrors) {
    // Needed even without a scene, because the parser checks component curves against the bound
    // classes. Without them "Image" would be as unknown as "Nothing", and the messages about its
    // fields would not appear.
    registerExposedClasses();
    struct Case { const char* json; const char* message; };
    // The second string is a part of the expected message that has to say where in the file the
    // problem is. Equal key times are refused like decreasing ones, as a segment of length zero
    // cannot be interpolated.
    const Case cases[] = {
        {R"({"events": []})", "AnimationClip 'test': missing key \"curves\""},
        {R"({"curves": [{"property": "position.x"}]})", "curves[0]: missing key \"keys\""},
        {R"({"curves": [{"keys": [[0, 1]]}]})", "curves[0]: missing key \"property\""},
        {R"({"curves": [{"property": "posiiton", "keys": [[0, 1]]}]})", "curves[0]: unknown property \"posiiton\""},
        {R"({"curves": [{"property": "position.w", "keys": [[0, 1]]}]})", "curves[0]: unknown property \"position.w\""},
        {R"({"curves": [{"property": "glow", "component": "Image", "keys": [[0, 1]]}]})", "unknown property \"glow\" of Image"},
        {R"({"curves": [{"property": "sprite", "component": "Image", "keys": [[0, 1]]}]})", "is not a number or a boolean"},
        {R"({"curves": [{"property": "x", "component": "Nothing", "keys": [[0, 1]]}]})", "unknown component type \"Nothing\""},
        {R"({"curves": [{"property": "alpha", "keys": [[0, 1], [0.5, 0], [0.5, 1]]}]})", "curves[0].keys[2].time: key times must increase (0.5 follows 0.5)"},
        {R"({"curves": [{"property": "alpha", "keys": [[1, 1], [0.5, 0]]}]})", "key times must increase"},
        {R"({"curves": [{"property": "alpha", "keys": [[-1, 1]]}]})", "a key time cannot be negative"},
        {R"({"curves": [{"property": "scale", "keys": [[0, [1, 1]]]}]})", "curves[0].keys[0][1]: expected an array of 3 numbers"},
        {R"({"curves": [{"property": "alpha", "keys": [{"time": 0, "value": 1, "tangent": 0}]}]})", "unknown key \"tangent\""},
        {R"({"curves": [{"property": "alpha", "interpolation": "bouncy", "keys": [[0, 1]]}]})", "expected \"linear\", \"cubic\" or \"constant\""},
        {R"({"curves": [], "events": [{"time": 1}]})", "events[0]: missing key \"function\""},
        {R"({"curves": [], "wrapMode": "Forever"})", "wrapMode: expected"},
        {R"({"curves": [{"property": "alpha", "keys": [[0, 1], [2, 1]]}], "length": 1})", "length: shorter than the last key"},
        {R"({"curves": [)", "AnimationClip 'test': not valid JSON"},
        {R"({"name": "renamed", "curves": [{"property": "alpha"}]})", "AnimationClip 'test': curves[0]"},  // named by its source
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
         "nests deeper than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            clip(c.json);
            // Reached when the clip was accepted. The failure is recorded without ending the test,
            // so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const AnimationError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(AnimationClip::fromFile("/nonexistent/clip.json"), AnimationError);
    // The only transition leads from A to A with neither conditions nor an exit time, and the
    // controller is refused as a whole.
    EXPECT_THROW(AnimatorController::fromJson("m", R"({"states": [{"name": "A", "clip": {"curves": []}}],
        "transitions": [{"from": "A", "to": "A"}]})"), AnimationError);
    // A string in place of a clip object names a clip file; if that cannot be loaded, the
    // controller is not created.
    EXPECT_THROW(AnimatorController::fromJson("m", R"({"states": [{"name": "A", "clip": "missing.json"}]})"), AnimationError);
}

TEST(AnimationFiles, ASceneFileNamesClipsAndControllersBesideIt) {
    registerExposedClasses();
    test::TempDir dir;
    // File names are resolved from the folder of the file that mentions them: the scene says
    // "anim/bob.json", but icon.json lies in anim itself and says just "spin.json".
    dir.write("anim/bob.json", R"({"wrapMode": "Loop", "curves": [{"property": "position.y", "keys": [[0, 0], [1, 8]]}]})");
    dir.write("anim/icon.json", R"({"states": [{"name": "Spin", "clip": "spin.json"}]})");
    dir.write("anim/spin.json", R"({"curves": [{"property": "rotation.z", "keys": [[0, 0], [1, 90]]}]})");
    std::string scene = dir.write("scene.json", R"({"objects": [
        {"name": "Panel", "components": [{"type": "Animation", "fields": {"clip": "anim/bob.json", "wrapMode": "PingPong"}}]},
        {"name": "Icon", "components": [{"type": "Animator", "fields": {"runtimeAnimatorController": "anim/icon.json"}}]}]})");
    Engine engine;
    ObjectTemplate::fromFile(scene)->instantiate(engine, nullptr);
    engine.step(0);
    // Ping-pong maps 1.5 s to 0.5, which gives y = 8 * 0.5 = 4. The Spin state does not loop, so
    // its 1 s clip has ended and holds 90 degrees.
    for (int i = 0; i < 6; ++i) engine.step(0.25);  // 1.5 s: ping-pong halfway back
    EXPECT_NEAR(engine.find("Panel")->localPosition.get().y, 4, 1e-4);
    EXPECT_NEAR(engine.find("Icon")->localRotation.get().eulerAngles().z, 90, 1e-3);

    dir.write("broken.json", R"({"objects": [{"name": "P", "components": [{"type": "Animation", "fields": {"clip": "anim/none.json"}}]}]})");
    try {
        // A clip that fails to load while a component's field is being set comes out as
        // StoredObjectError, with the component and field put in front of the clip's own message,
        // so that the place in the scene can be found.
        ObjectTemplate::fromFile((dir.path() / "broken.json").string())->instantiate(engine, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const StoredObjectError& e) {
        EXPECT_NE(std::string(e.what()).find("Animation.clip: AnimationClip '"), std::string::npos) << e.what();
    }
}

TEST(AnimationFiles, ScriptsLoadAClipFromABundle) {
    registerExposedClasses();
    test::TempDir dir;
    // The index maps the asset name that scripts use, "anim/grow", to an entry of the archive,
    // "grow.json". The two need not look alike.
    std::string index = R"({"format": "tidewell-bundle", "version": 1,
        "assets": [{"name": "anim/grow", "type": "text", "path": "grow.json"}]})";
    std::string grow = R"({"curves": [{"property": "scale", "keys": [[0, [1, 1, 1]], [1, [2, 2, 2]]]}]})";
    std::string path = (dir.path() / "anims.bundle").string();
    test::writeZipViews(path, {{"bundle.json", index}, {"grow.json", grow}});
    Engine engine;
    // Declared after the engine and therefore destroyed before it, so the script's references go
    // while the engine still exists.
    ScriptState state;
    state.exportTypes();
    // The bundle is pushed as a Lua value, and lua_setglobal takes it off the stack again while
    // giving it the name the script uses.
    Stack<std::shared_ptr<ResourceBundle>>::push(state.L(), ResourceBundle::read(path));
    lua_setglobal(state.L(), "bundle");
    // anim and grower are globals on purpose: the second chunk below runs separately and could not
    // see locals of this one.
    state.doString(R"(
        local o = SceneObject.Create("Grower")
        anim = o:AddComponent("Animation")
        anim.playAutomatically = false
        local asset = bundle:LoadAsset("anim/grow", "text")
        anim:AddClip(AnimationClip.FromJson(asset.name, asset.text), "grow")
        anim:Play("grow")
        grower = o
    )", "=bundle");
    // Two frames of 0.25 s reach the middle of the clip, so the scale is 1.5 and the normalized
    // time 0.5.
    engine.step(0.25);
    engine.step(0.25);
    state.doString("x = grower.localScale.x; playing = anim.isPlaying; n = anim:GetState('grow').normalizedTime", "=read");
    state.pushGlobal("x");
    EXPECT_NEAR(lua_tonumber(state.L(), -1), 1.5, 1e-5);
    state.pushGlobal("n");
    EXPECT_NEAR(lua_tonumber(state.L(), -1), 0.5, 1e-6);
    // Removes the two values that the pushGlobal calls left on the stack; lua_tonumber reads
    // without popping.
    lua_pop(state.L(), 2);
}

TEST(AnimationRender, TheAnimatedElementIsDrawnWhereTheClipPutsIt) {
    test::RenderFixture f;
    // The fatal form ends the test here, since without a working renderer there are no pixels to
    // compare.
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& box = f.element("Box", canvas, 0, 0, 16, 16);
    box.addComponent<Image>().color = {1, 0, 0, 1};
    auto& a = box.addComponent<Animation>();
    // Right by 40 units over a second, fading its colour from red to green.
    a.setClip(clip(R"({"curves": [{"property": "position.x", "keys": [[0, 0], [1, 40]]},
                                    {"property": "color", "keys": [[0, [1, 0, 0, 1]], [1, [0, 1, 0, 1]]]}]})"));
    // Time stays at 0, so the first picture shows the start keys: red, with pixel (8, 8) in the
    // middle of the 16 by 16 box.
    f.engine.step(0);
    PixelImage first = f.frame();
    EXPECT_TRUE(test::near(test::RenderFixture::at(first, 8, 8), {255, 0, 0, 255}));
    // Four steps reach exactly 1 s, where the clip shows its last keys.
    for (int i = 0; i < 4; ++i) f.engine.step(0.25);
    PixelImage last = f.frame();
    // The box now covers x from 40 to 56. Its old centre shows the black background, and the new
    // centre at 8 + 40 = 48 is green, which proves that position and colour both reached the
    // drawing.
    EXPECT_TRUE(test::near(test::RenderFixture::at(last, 8, 8), {0, 0, 0, 255}));
    EXPECT_TRUE(test::near(test::RenderFixture::at(last, 48, 8), {0, 255, 0, 255}));
}

}  // namespace
}  // namespace tw
