// The small widgets: the money roll-up, the idle loops, press feedback with drag forwarding and the
// gradient mesh effect, from Lua, from scene files and through injected pointer input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/ObjectTemplate.h"
#include "platform/tweening/TweenManager.h"
#include "platform/uikit/ScrollRect.h"
#include "support/LuaUiScripts.h"
#include "ui/ClickEffect.h"
#include "ui/UIGradient.h"
#include "ui/UILoopEffect.h"
#include "ui/UIMoney.h"

namespace tw {
namespace {

using SmallWidgets = test::LuaUiScripts;

// The step is an integer division: 50 / 8 = 6. Eight steps add 48, so the label ends at 148 and
// the remaining 2 are never shown.
TEST_F(SmallWidgets, MoneyRollsUpInEightStepsAndStopsShortOfTheRemainder) {
    run(R"(
o = SceneObject.Create("gold")
label = o:AddComponent("Text")
money = o:AddComponent("UIMoney")
money.moneyText = label
money:goldAnim(100, 50)
)");
    EXPECT_EQ(eval("label.text"), "100");
    std::vector<std::string> shown{"100"};
    std::vector<int> stepFrames;
    // Only frames that change the text are recorded, each with its number. The last step falls on
    // frame 15, so the 30 frames also show that nothing follows it.
    for (int frame = 1; frame <= 30; ++frame) {
        ui.engine.step(0.1);
        std::string text = eval("label.text");
        if (text == shown.back()) continue;
        stepFrames.push_back(frame);
        shown.push_back(text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"100", "106", "112", "118", "124", "130", "136", "142", "148"}));
    ASSERT_EQ(stepFrames.size(), 8u);
    EXPECT_EQ(stepFrames.front(), 8) << "the first step at 0.8 s";
    for (std::size_t i = 1; i < stepFrames.size(); ++i) EXPECT_EQ(stepFrames[i], stepFrames[i - 1] + 1) << "then every 0.1 s";
    // The three values are joined without separators: "false", "0" and "0.8". After the last step
    // the counter is back at zero and the first delay is restored, ready for the next run.
    EXPECT_EQ(eval("tostring(money.isStart) .. money.index .. show(money.cdTime)"), "false00.8");
    // The roll-up advances startMoney itself, so it ends at the shown 148 and not at the 150 asked
    // for.
    EXPECT_EQ(eval("money.startMoney"), "148");

    // 5 / 8 is 0: the label shows 0 at every step.
    run("shows = {} money:goldAnim(0, 5)");
    for (int frame = 0; frame < 20; ++frame) {
        ui.engine.step(0.1);
        run("if money.isStart or #shows < 8 then shows[#shows + 1] = label.text end");
    }
    // Again two values joined: an addMoney of 0 and a label of "0".
    EXPECT_EQ(eval("money.addMoney .. label.text"), "00");
    EXPECT_EQ(eval("tostring(money.isStart)"), "false");
    // The exposed steps: Update steps by the frame's time, Awake does nothing.
    run("money:Awake() money:goldAnim(10, 8) money.cdTime = 0 money:Update()");
    EXPECT_EQ(eval("label.text"), "11");
    // maxTimes is the divisor of the step, so zero has to be refused with an error before the
    // division.
    run("money.maxTimes = 0");
    EXPECT_NE(errorOf("money:goldAnim(1, 1)").find("maxTimes must be positive"), std::string::npos);
}

class LoopEffects : public test::LuaUiScripts {
protected:
    // An element at anchored (0, 50) with a UILoopEffect of one recipe, started by the script.
    void effect(const std::string& recipe) {
        // The recipe text is pasted into the Lua table constructor, so it may hold several recipes
        // separated by commas. The element gets both an Image and a Text, which gives Alpha
        // recipes two graphics to drive.
        run(R"(
o = SceneObject.Create("bob")
r = o:AddComponent("UiRect")
r.anchoredPosition = Vector2.New(0, 50)
img = o:AddComponent("Image")
label = o:AddComponent("Text")
e = o:AddComponent("UILoopEffect")
e.configs = { )" + recipe + R"( }
e:start()
)");
    }
    // The number crosses from Lua as text; seven decimals are more than the tolerances of 1e-3 and
    // 1e-4 need.
    float at(const std::string& expression) { return std::stof(eval("string.format('%.7f', " + expression + ")")); }
};

TEST_F(LoopEffects, MoveYBobsBelowItsPlaceWithoutAShift) {
    effect("UILoopEffectConfig.New(UILoopEffectType.MoveY, 0, 10, 1)");
    EXPECT_FLOAT_EQ(at("r.anchoredPosition.y"), 50);
    // Ten frames make up one leg of the recipe's 1 second. Without a shift the legs run 50 to 40
    // and back to 50, so the samples fall on the turning points.
    for (float expected : {40.0f, 50.0f, 40.0f, 50.0f}) {
        frames(10);
        EXPECT_NEAR(at("r.anchoredPosition.y"), expected, 1e-3);
    }
    EXPECT_FLOAT_EQ(at("r.anchoredPosition.x"), 0);
}

TEST_F(LoopEffects, MoveYWithAShiftJumpsThenBobsBetweenItsFirstPlaceAndAbove) {
    effect("UILoopEffectConfig.New(UILoopEffectType.MoveY, 5, 10, 1)");
    EXPECT_FLOAT_EQ(at("r.anchoredPosition.y"), 55);
    // Leg 1 ends at the first place, leg 2 nears 10 above it, and each loop restarts from the shifted start.
    struct Sample {
        int frames;
        float y;
    };
    // Legs ease out as 1 - (1 - t)^2. Nine frames into leg 2 that is 0.99, so y = 50 + 9.9 = 59.9.
    // One frame later the loop has already wrapped to 55, which is why 60 is not sampled. The last
    // sample is half-way up leg 2: 50 + 10 * 0.75 = 57.5.
    for (const Sample& s : {Sample{10, 50}, Sample{9, 59.9f}, Sample{1, 55}, Sample{10, 50}, Sample{5, 57.5f}}) {
        frames(s.frames);
        EXPECT_NEAR(at("r.anchoredPosition.y"), s.y, 1e-3);
    }
}

TEST_F(LoopEffects, ScalePulsesOneCyclePerSecond) {
    effect("UILoopEffectConfig.New(UILoopEffectType.Scale, 1, 1.1, 0.5)");
    // A time of 0.5 makes each leg five frames, so the samples alternate between the two ends. The
    // z axis is checked too, because the pulse scales more than the visible plane.
    for (float expected : {1.1f, 1.0f, 1.1f, 1.0f}) {
        frames(5);
        EXPECT_NEAR(at("o.localScale.x"), expected, 1e-4);
        EXPECT_NEAR(at("o.localScale.z"), expected, 1e-4);
    }
}

TEST_F(LoopEffects, RotateSwingsAlphaBlinksBothGraphicsAndStopEndsEverything) {
    effect("UILoopEffectConfig.New(UILoopEffectType.Rotate, -10, 10, 1), UILoopEffectConfig.New(UILoopEffectType.Alpha, 0.2, 0.8, 1),"
           " UILoopEffectConfig.New(UILoopEffectType.Unknown, 3, 4, 1)");
    // The child sits one unit up the parent's y axis, which turns the angle into a position:
    // rotating by an angle moves it to x = -sin(angle). At -10 degrees that is +sin 10, at +10
    // degrees -sin 10.
    run("tip = SceneObject.Create('tip', o) tip.localPosition = Vector3.New(0, 1, 0)");
    // Rotate gives one sequence, Alpha one each for the Image and the Text, and the Unknown recipe
    // none.
    EXPECT_EQ(eval("#e.sequences"), "3") << "one per recipe, one per graphic for Alpha";
    EXPECT_NEAR(at("tip.position.x"), std::sin(10 * M_PI / 180), 1e-4);
    frames(10);
    EXPECT_NEAR(at("tip.position.x"), -std::sin(10 * M_PI / 180), 1e-4);
    // Alpha's first leg ends at the low value after one second.
    EXPECT_NEAR(at("img.color.a"), 0.2, 1e-4);
    EXPECT_NEAR(at("label.color.a"), 0.2, 1e-4);
    frames(5);
    // Half-way up the second leg the eased progress is 0.75, so alpha is 0.2 + 0.6 * 0.75 = 0.65.
    EXPECT_NEAR(at("img.color.a"), 0.65, 1e-4);
    // seqs keeps the old list reachable, so the killed sequences can still be asked for isActive
    // after stop() has left e.sequences empty.
    run("seqs = e.sequences e:stop()");
    EXPECT_EQ(eval("#e.sequences .. tostring(e.valid) .. tostring(seqs[1].isActive)"), "0falsefalse");
    // stop() leaves the graphic at whatever alpha it had reached; it is neither reset nor moved
    // further.
    float alpha = at("img.color.a");
    frames(5);
    EXPECT_FLOAT_EQ(at("img.color.a"), alpha);
    // The helper's KillAll stops the widgets' tweens too.
    run("e:start() seqs = e.sequences CTweenHelper.New():KillAll()");
    EXPECT_EQ(eval("seqs[1].isActive or seqs[2].isActive or seqs[3].isActive"), "false");
    // Destroying the element ends the loops of a new start silently.
    run("e:start() seqs = e.sequences SceneObject.Destroy(o)");
    frames(2);
    EXPECT_EQ(eval("seqs[1].isActive or seqs[2].isActive"), "false");
}

TEST_F(LoopEffects, ASecondStartReplacesTheLoopsAndOneStopEndsThemAll) {
    effect("UILoopEffectConfig.New(UILoopEffectType.Scale, 1, 2, 1), UILoopEffectConfig.New(UILoopEffectType.MoveX, 0, 10, 1)");
    run("first = e.sequences");
    frames(3);
    // This is the scale three frames after a start, kept as the yardstick for the restarted loops.
    const float afterFirst = at("o.localScale.x");
    run("e:start() second = e.sequences");
    EXPECT_EQ(eval("#second"), "2");
    EXPECT_EQ(eval("first[1].isActive or first[2].isActive"), "false") << "the first start's loops are killed";
    // Driven by one set of loops only: from the restart's scale of 1, as far as the first start's.
    frames(3);
    // Three frames after the restart the scale must equal the value three frames after the first
    // start. Had the restart begun from the current scale, the result would differ.
    EXPECT_NEAR(at("o.localScale.x"), afterFirst, 1e-4);
    run("e:stop()");
    // Both values are compared as one exact string, so even a tiny movement after stop() would
    // show.
    const std::string still = eval("o.localScale.x .. ' ' .. r.anchoredPosition.x");
    frames(10);
    EXPECT_EQ(eval("o.localScale.x .. ' ' .. r.anchoredPosition.x"), still) << "nothing moves after stop";
}

// The recipe that cannot run comes first on purpose: the Scale recipe after it must still start,
// so one bad recipe does not end the loop over configs.
TEST_F(LoopEffects, AMoveRecipeWithoutAUiRectIsSkippedAndLogged) {
    std::vector<std::string> errors;
    // Only error-level lines are collected, so other logging cannot upset the count of one below.
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    run("o = SceneObject.Create('plain') e = o:AddComponent('UILoopEffect') "
        "e.configs = { UILoopEffectConfig.New(UILoopEffectType.MoveX, 1, 2, 1), UILoopEffectConfig.New(UILoopEffectType.Scale, 1, 2, 1) } e:start()");
    EXPECT_EQ(eval("#e.sequences"), "1");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("needs a UiRect"), std::string::npos);
}

class ClickEffects : public test::LuaUiScripts {
protected:
    // A scroll view (100 x 100 at the origin) over tall content holding a 100 x 50 button at the
    // view's centre, under a parent of the given name.
    ClickEffect& button(const std::string& parentName, ClickEffect::Type type) {
        auto& view = ui.element("view", 0, 0, 100, 100);
        // The content's -300 and the holder's +300 cancel out, so the button covers y 25 to 75 of
        // the view and a pointer at (50, 50) hits it. The holder's name is the one thing about the
        // layout that callers vary.
        auto& content = ui.element("content", 0, -300, 100, 400, &view);
        auto& holder = ui.element(parentName, 0, 300, 100, 100, &content, false);
        auto& b = ui.element("button", 0, 25, 100, 50, &holder);
        group = &b.addComponent<CanvasGroup>();
        scroll = &view.addComponent<ScrollRect>();
        scroll->content = Ref<UiRect>(content.getComponent<UiRect>());
        // With horizontal scrolling off, a drag can only change the content's y.
        scroll->horizontal = false;
        contentRect = content.getComponent<UiRect>();
        auto& effect = b.addComponent<ClickEffect>();
        effect.type = type;
        // This is the scroll view that receives forwarded drags. It is set for every type, so a
        // button that does not forward has another reason than a missing target.
        effect.flashBackgroundView = Ref<ScrollRect>(scroll);
        return effect;
    }
    ScrollRect* scroll = nullptr;
    UiRect* contentRect = nullptr;
    CanvasGroup* group = nullptr;
};

TEST_F(ClickEffects, ScaleShrinksWhilePressedAndGrowsBackOnUnscaledTime) {
    auto& effect = button("row", ClickEffect::Type::Scale);
    SceneObject& b = effect.sceneObject();
    // Scaled time stands still at 0, so any change of size proves the tween runs on unscaled time.
    ui.engine.time.timeScale = 0;
    ui.engine.step(0.02);
    ui.events->PointerDown(0, {50, 50});
    // Ten steps of 0.02 s are 0.2 s, by which time the shrink must have reached 0.9.
    for (int i = 0; i < 10; ++i) ui.engine.step(0.02);
    EXPECT_NEAR(b.localScale.get().x, 0.9f, 1e-5);
    EXPECT_NEAR(b.localScale.get().z, 0.9f, 1e-5);
    ui.events->PointerUp(0, {50, 50});
    // After 0.06 s the button is still growing; two more steps, 0.1 s in all, must complete it.
    for (int i = 0; i < 3; ++i) ui.engine.step(0.02);
    EXPECT_GT(b.localScale.get().x, 0.9f);
    EXPECT_LT(b.localScale.get().x, 1.0f);
    for (int i = 0; i < 2; ++i) ui.engine.step(0.02);
    EXPECT_NEAR(b.localScale.get().x, 1.0f, 1e-5);
    EXPECT_FALSE(effect.tweener.isActive());
    EXPECT_EQ(ui.engine.service<TweenManager>().activeCount(), 0u) << "no feedback tween is left behind";
}

TEST_F(ClickEffects, FlashBlinksWhilePressedAndRestsOnRelease) {
    auto& effect = button("row", ClickEffect::Type::Flash);
    // The test never assigns effect.image: the component finds the Image on its own object. Green
    // matches neither flash colour, so a change on press cannot be missed.
    Image& image = *effect.image;
    image.color = {0, 1, 0, 1};
    ui.engine.step(0.02);
    ui.events->PointerDown(0, {50, 50});
    // The start colour is applied on the press itself, before any step.
    EXPECT_EQ(image.color, (Color{1, 1, 1, 1}));
    // 25 steps of 0.02 s are 0.5 s, the end of the darkening half; the next 25 lead back to white,
    // and the tween stays active to blink again.
    for (int i = 0; i < 25; ++i) ui.engine.step(0.02);
    EXPECT_NEAR(image.color.r, 0.5f, 1e-4) << "half of flashTime to the end colour";
    for (int i = 0; i < 25; ++i) ui.engine.step(0.02);
    EXPECT_NEAR(image.color.r, 1.0f, 1e-4) << "and back";
    EXPECT_TRUE(effect.tweener.isActive());
    ui.events->PointerUp(0, {50, 50});
    EXPECT_FALSE(effect.tweener.isActive());
    // Release rests on the flash's start colour, not on the green the image had before the press.
    EXPECT_EQ(image.color, (Color{1, 1, 1, 1}));
}

TEST_F(ClickEffects, AFlashButtonPassesItsDragToTheScrollView) {
    auto& effect = button("row", ClickEffect::Type::Flash);
    ui.engine.step(0.02);
    ui.events->PointerDown(0, {50, 50});
    // The first move of 20 units begins the drag. From here the button hands over to the scroll
    // view and turns off its own group's raycasts until the release.
    ui.events->PointerMove(0, {50, 70});
    EXPECT_FALSE(effect.tweener.isActive()) << "the flash stops when the drag begins";
    EXPECT_FALSE(group->blocksRaycasts);
    EXPECT_TRUE(scroll->dragging());
    ui.events->PointerMove(0, {50, 120});
    // Only the move after the drag began counts: 120 - 70 = 50, so the content goes from -300 to
    // -250. The 20 units that started the drag are not applied.
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -250}));
    ui.events->PointerUp(0, {50, 120});
    EXPECT_FALSE(scroll->dragging());
    // Raycasts must come back on release, or the button could not be hit again.
    EXPECT_TRUE(group->blocksRaycasts);
}

// The layout and the type are the same as in the forwarding test; the parent's name alone makes
// the difference.
TEST_F(ClickEffects, UnderAParentNamedButtonsAFlashNeverForwardsDrags) {
    auto& effect = button("buttons", ClickEffect::Type::Flash);
    ui.engine.step(0.02);
    ui.events->PointerDown(0, {50, 50});
    ui.events->PointerMove(0, {50, 70});
    ui.events->PointerMove(0, {50, 120});
    // The drag neither stops the flash nor reaches the scroll view, as it would under another
    // parent.
    EXPECT_TRUE(effect.tweener.isActive()) << "still flashing";
    EXPECT_FALSE(scroll->dragging());
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -300}));
    ui.events->PointerUp(0, {50, 120});
    // Scale and None buttons do not forward either, and send nothing to a script table.
    run("log = {} T = {} function T.onBeginDrag(...) note('drag') end function T.onPointerDown(...) note('down') end");
    // The same button is switched to Scale from Lua and given a table whose handlers would write
    // to the log if they were called.
    run("b = SceneObject.Find('view'):FindChild('content/buttons/button') c = b:GetComponent('ClickEffect') c.luaTab = T c:SetType(ClickEffectType.Scale)");
    ui.events->PointerDown(0, {50, 50});
    ui.events->PointerMove(0, {50, 90});
    ui.events->PointerUp(0, {50, 90});
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -300}));
    // An empty log means neither the press nor the drag reached the table.
    EXPECT_EQ(takeLog(), "");
}

TEST(UIGradientMesh, RecoloursAHorizontalBarLeftToRightAndShiftsByOffset) {
    test::UiFixture ui;
    auto& bar = ui.element("bar", 0, 0, 100, 10);
    auto& gradient = bar.addComponent<UIGradient>();
    gradient.GradientType = UIGradient::Type::Horizontal;
    gradient.gradient = Gradient({{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}});
    Image& image = *bar.getComponent<Image>();
    image.color = {0, 1, 0, 1};
    // The mesh is fetched anew on each call, so it reflects the gradient's current settings. The
    // exact comparison works because the bar's corners lie at x = 0 and 100, and the -1 colour
    // cannot be mistaken for a real one if no vertex matches.
    auto colourAt = [&](float x) {
        for (const auto& v : image.mesh().vertices)
            if (v.position.x == x) return v.color;
        return Color{-1, -1, -1, -1};
    };
    EXPECT_EQ(colourAt(0), (Color{1, 0, 0, 1}));
    EXPECT_EQ(colourAt(100), (Color{0, 0, 1, 1}));
    // The offset is subtracted from the position: x = 0 samples -0.5 and is held at the first key,
    // x = 100 samples 0.5. Half of 255 is 127.5, stored as 128, hence the expected 128 / 255.
    gradient.Offset = 0.5f;
    EXPECT_EQ(colourAt(0), (Color{1, 0, 0, 1})) << "at -0.5: the first colour";
    EXPECT_EQ(colourAt(100), (Color{128 / 255.0f, 0, 128 / 255.0f, 1})) << "at 0.5, in 8-bit channels";
    // Vertical runs bottom to top; a disabled effect leaves the graphic's colour.
    gradient.Offset = 0;
    gradient.GradientType = UIGradient::Type::Vertical;
    for (const auto& v : image.mesh().vertices) EXPECT_EQ(v.color, v.position.y == 0 ? (Color{1, 0, 0, 1}) : (Color{0, 0, 1, 1}));
    // The image still has its own green, since the effect recolours the mesh and not Image.color.
    gradient.setEnabled(false);
    for (const auto& v : image.mesh().vertices) EXPECT_EQ(v.color, (Color{0, 1, 0, 1}));
    // A flat mesh (all at one coordinate) takes the gradient at -Offset.
    gradient.setEnabled(true);
    // Both vertices share x = 5, so the horizontal extent is zero and no position along it can be
    // computed. With Offset at 0 the sample lies at time 0, which is red.
    UiMesh flat;
    flat.vertices = {{{5, 0}, {}, {}}, {{5, 10}, {}, {}}};
    gradient.GradientType = UIGradient::Type::Horizontal;
    gradient.ModifyMesh(flat);
    EXPECT_EQ(flat.vertices[1].color, (Color{1, 0, 0, 1}));
}

TEST(GradientValue, EvaluatesBetweenKeysAndRefusesTimesOutside) {
    // The keys are passed in reverse order to show that they are kept sorted by time.
    Gradient g({{1, {0, 0, 1, 1}}, {0, {1, 0, 0, 0}}});
    EXPECT_EQ(g.keys().front().time, 0);
    // Alpha is interpolated like the other channels: half-way between 0 and 1 is 0.5.
    EXPECT_EQ(g.evaluate(0.5f), (Color{0.5f, 0, 0.5f, 0.5f}));
    // Evaluating outside the keys clamps to the nearest one, while adding a key outside 0..1
    // throws.
    EXPECT_EQ(g.evaluate(-3), (Color{1, 0, 0, 0}));
    EXPECT_EQ(g.evaluate(7), (Color{0, 0, 1, 1}));
    // A gradient without keys evaluates to opaque white.
    EXPECT_EQ(Gradient().evaluate(0.3f), (Color{1, 1, 1, 1}));
    EXPECT_THROW(g.addKey(1.5f, {}), std::invalid_argument);
}

TEST_F(SmallWidgets, AllFourAreAuthoredInSceneFiles) {
    // Several fields are left out or shortened so that the checks can see the defaults: the first
    // recipe has no time, one flash colour has no alpha, and ClickEffect names neither its image
    // nor its canvas group.
    auto scene = ObjectTemplate::fromJson(R"({"objects": [
      {"name": "Canvas", "components": [{"type": "Canvas"}], "children": [
        {"name": "view", "id": "view", "components": [{"type": "UiRect"}, {"type": "ScrollRect"}]},
        {"name": "gold", "id": "gold", "components": [{"type": "UiRect"}, {"type": "Text"},
          {"type": "UIMoney", "fields": {"moneyText": {"ref": "gold", "component": "Text"}, "maxTimes": 4, "cdTime": 0.5}}]},
        {"name": "bob", "components": [{"type": "UiRect", "fields": {"anchoredPosition": [0, 50]}},
          {"type": "UILoopEffect", "fields": {"configs": [{"type": 2, "a": 5, "b": 10}, {"type": 3, "a": 1, "b": 1.2, "time": 0.5}]}}]},
        {"name": "press", "components": [{"type": "UiRect"}, {"type": "Image"}, {"type": "CanvasGroup"},
          {"type": "ClickEffect", "fields": {"type": 2, "scaleTo": 0.8, "flashStartColor": [1, 1, 0], "flashEndColor": [0, 0, 0, 1],
                                             "flashBackgroundView": {"ref": "view", "component": "ScrollRect"}, "flashTime": 2}}]},
        {"name": "bar", "components": [{"type": "UiRect"}, {"type": "Image"},
          {"type": "UIGradient", "fields": {"GradientType": 1, "Offset": 0.25,
            "gradient": [{"time": 0, "color": [1, 0, 0]}, {"time": 1, "color": [0, 0, 1, 0.5]}]}}]}
      ]}]})", "widgets.json");
    ui.engine.loadScene(std::const_pointer_cast<ObjectTemplate>(scene));
    SceneObject* canvas = ui.engine.find("Canvas");
    ASSERT_NE(canvas, nullptr);
    auto* money = canvas->findChild("gold")->getComponent<UIMoney>();
    ASSERT_NE(money, nullptr);
    // The reference is resolved by id and component type, here to a Text on the very object that
    // holds the UIMoney.
    EXPECT_EQ(money->moneyText.get(), canvas->findChild("gold")->getComponent<Text>());
    EXPECT_EQ(money->maxTimes, 4);
    auto* loops = canvas->findChild("bob")->getComponent<UILoopEffect>();
    ASSERT_EQ(loops->configs.size(), 2u);
    EXPECT_EQ(loops->configs[0].type, UILoopEffect::Type::MoveY);
    EXPECT_FLOAT_EQ(loops->configs[0].time, 1);
    EXPECT_FLOAT_EQ(loops->configs[1].b, 1.2f);
    // No script calls start(), so the loops must have been started by loading the scene.
    EXPECT_EQ(loops->sequences.size(), 2u) << "started at creation";
    // The authored 50 plus the recipe's shift of 5 is already in place before any frame has run.
    EXPECT_FLOAT_EQ(canvas->findChild("bob")->getComponent<UiRect>()->anchoredPosition().y, 55);
    auto* click = canvas->findChild("press")->getComponent<ClickEffect>();
    EXPECT_EQ(click->type, ClickEffect::Type::Flash);
    // A three-number colour gets an alpha of 1.
    EXPECT_EQ(click->flashStartColor, (Color{1, 1, 0, 1}));
    EXPECT_EQ(click->flashBackgroundView.get(), canvas->findChild("view")->getComponent<ScrollRect>());
    // Neither field is in the scene file; both are filled from components on the same object.
    EXPECT_NE(click->image.get(), nullptr);
    EXPECT_NE(click->canvasGroup.get(), nullptr);
    auto* bar = canvas->findChild("bar")->getComponent<UIGradient>();
    EXPECT_EQ(bar->GradientType, UIGradient::Type::Horizontal);
    EXPECT_FLOAT_EQ(bar->Offset, 0.25f);
    ASSERT_EQ(bar->gradient.keys().size(), 2u);
    EXPECT_EQ(bar->gradient.keys()[1].color, (Color{0, 0, 1, 0.5f}));

    // Malformed recipes and gradients are refused with the field's name.
    struct Case {
        const char* component;
        const char* message;
    };
    // The texts cover an unknown key, an object where an array belongs (for recipes and for
    // gradient keys), a time outside the range, and a key without a colour.
    const Case cases[] = {
        {R"({"type": "UILoopEffect", "fields": {"configs": [{"type": 2, "speed": 3}]}})", "no key speed"},
        {R"({"type": "UILoopEffect", "fields": {"configs": {"type": 2}}})", "expected an array"},
        {R"({"type": "UIGradient", "fields": {"gradient": [{"time": 2, "color": [1, 0, 0]}]}})", "must lie in 0..1"},
        {R"({"type": "UIGradient", "fields": {"gradient": [{"time": 0}]}})", "expected a gradient key"},
        {R"({"type": "UIGradient", "fields": {"gradient": {"time": 0}}})", "expected an array of gradient keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        std::string json = std::string(R"({"objects": [{"name": "x", "components": [)") + c.component + "]}]}";
        try {
            // Parsing and instantiation share one try block, so a refusal may come from either.
            ObjectTemplate::fromJson(json, "bad.json")->instantiate(ui.engine, nullptr);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "accepted";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace tw
