// The start-up screen as it is drawn: the progress bar shows the controller's value, and a slider's
// fill follows its value and range from every setter.
#include <gtest/gtest.h>

#include "app/ExposedClasses.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/StartupScene.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/Widgets.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

// Checks that a slider's fill and the start-up progress bar show the right share of their range.
// The first test sets the slider from C++, the second from a scene file and then from Lua, and
// both read the result from the fill's anchors. The last test writes the controller's state and
// counts, binds them to the panel, renders a frame and samples pixels along the bar, so it covers
// the path from controller to screen.
TEST(SliderFill, TheFillsAnchorsRunFromZeroToTheNormalizedValue) {
    struct Case {
        float minValue, maxValue, value, share;
    };
    // The share is (value - minValue) / (maxValue - minValue), so 15 in 0..40 gives 0.375. The
    // range 5..5 has no width and must give 0, and 7 in 0..1 is held at 1.
    const Case cases[] = {{0, 1, 0, 0}, {0, 1, 0.25f, 0.25f}, {0, 40, 15, 0.375f}, {10, 20, 20, 1}, {5, 5, 5, 0}, {0, 1, 7, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minValue << ".." << c.maxValue << " at " << c.value);
        Engine engine;
        auto& bar = engine.createObject("Bar");
        auto& fill = engine.createObject("Fill", &bar).addComponent<UiRect>();
        // Both anchors start at x 0.5, so the checks below pass only if the slider writes the
        // minimum as well as the maximum.
        fill.setAnchorMin({0.5f, 0});
        fill.setAnchorMax({0.5f, 1});
        auto& slider = bar.addComponent<Slider>();
        slider.setFillRect(&fill);
        slider.minValue = c.minValue;
        slider.maxValue = c.maxValue;
        slider.setValue(c.value);
        EXPECT_EQ(fill.anchorMin(), (Vec2{0, 0}));
        EXPECT_FLOAT_EQ(fill.anchorMax().x, c.share);
        EXPECT_FLOAT_EQ(fill.anchorMax().y, 1);
    }
}

TEST(SliderFill, ScriptsAndSceneFilesMoveTheFillThroughEverySetter) {
    registerExposedClasses();
    Engine engine;
    auto scene = ObjectTemplate::fromJson(R"({"objects": [{"name": "Bar", "components": [{"type": "UiRect"},
        {"type": "Slider", "fields": {"maxValue": 4, "value": 1, "fillRect": {"ref": "fill", "component": "UiRect"}}}],
        "children": [{"name": "Fill", "id": "fill", "components": [{"type": "UiRect"}]}]}]})",
                                          "bar.json");
    SceneObject* bar = scene->instantiate(engine, nullptr).at(0);
    UiRect& fill = *bar->children().at(0)->getComponent<UiRect>();
    EXPECT_FLOAT_EQ(fill.anchorMax().x, 0.25f) << "as authored";
    ScriptState lua;
    lua.exportTypes();
    struct Step {
        const char* script;
        float share;
    };
    // The steps build on each other. From value 1 in 0..4, the maximum of 2 gives 1/2, the minimum
    // of 1 puts the value at the bottom, and 1.5 in 1..2 is half again. A normalized 0.25 then
    // means value 1.25. In the last step the slider has let go of the fill, so the new value
    // leaves it at 0.25.
    const Step steps[] = {{"slider.maxValue = 2", 0.5f},
                          {"slider.minValue = 1", 0},
                          {"slider.value = 1.5", 0.5f},
                          {"slider:SetValueWithoutNotify(2)", 1},
                          {"slider.normalizedValue = 0.25", 0.25f},
                          {"slider.fillRect = nil slider.value = 2", 0.25f}};
    lua.doString("slider = SceneObject.Find('Bar'):GetComponent('Slider')");
    for (const auto& s : steps) {
        SCOPED_TRACE(s.script);
        lua.doString(s.script);
        EXPECT_FLOAT_EQ(fill.anchorMax().x, s.share);
    }
}

// The built-in start-up scene at 1280 x 720: the bar spans x 128..1152 around y 72.
TEST(StartupScreen, TheProgressBarShowsTheControllersValue) {
    registerExposedClasses();
    test::RenderFixture fx(1280, 720);
    if (!fx.ready()) return;
    fx.engine.loadScene(ObjectTemplate::fromJson(defaultStartupScene(), "the built-in start-up scene"));
    CHotUpdateManager* controller = nullptr;
    for (const auto& root : fx.engine.roots())
        if (auto* c = root->getComponent<CHotUpdateManager>()) controller = c;
    ASSERT_NE(controller, nullptr);
    struct Case {
        const char* name;
        HotUpdateState state;
        int copied, total;
        float share;
    };
    // The last two rows have equal counts and differ only in state: 17 of 17 fills the bar while
    // extracting and leaves it empty while checking.
    const Case cases[] = {{"extracting from 0", HotUpdateState::HUS_Extracting, 0, 17, 0},
                          {"extracting 15 of 40", HotUpdateState::HUS_Extracting, 15, 40, 0.375f},
                          {"extracting done", HotUpdateState::HUS_Extracting, 17, 17, 1},
                          {"checking", HotUpdateState::HUS_Checking, 17, 17, 0}};
    const Rgba8 white{255, 255, 255, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->curState = c.state;
        controller->curCopyNum = c.copied;
        controller->maxCopyNum = c.total;
        controller->BindPanelData();
        PixelImage frame = fx.frame();
        // No sample sits on the edge of the fill. For 0.375 the fill ends at x 128 + 384 = 512, so
        // the samples at x 230 and 435 are white and the other three show the track.
        for (float at : {0.1f, 0.3f, 0.5f, 0.7f, 0.9f}) {
            SCOPED_TRACE(at);
            Rgba8 p = test::RenderFixture::at(frame, static_cast<int>(128 + 1024 * at), 72);
            bool filled = at < c.share;
            EXPECT_EQ(test::near(p, white, 8), filled) << int(p.r) << " " << int(p.g) << " " << int(p.b);
            if (!filled) {
                EXPECT_GT(p.r, 30) << "the bar's track is drawn";
            }
        }
    }
}

}  // namespace
}  // namespace tw
