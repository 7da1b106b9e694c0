// Automated gestures on UI objects from real Lua scripts: the point pressed is the object's centre
// through a turned, scaled panel on a scaled canvas (checked against the drawn frame), the touches
// take the input path of a finger, and objects a finger could not press are refused by name.
#include <gtest/gtest.h>

#include "platform/gpu/GlContext.h"
#include "platform/gpu/RenderTarget.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextureLibrary.h"
#include "platform/gpu/UiRenderer.h"
#include "support/LuaUiScripts.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

// A screen of half the canvas's reference size (a scale factor of 0.5) and one scene: a panel turned
// by 90 degrees and scaled by 2 holding a Play button, a masked list whose row lies outside the
// mask, a Back button under a cover, and a scroll view.
class UiAutomation : public test::LuaUiScripts {
protected:
    void SetUp() override {
        ui.engine.screen.width = 640;
        ui.engine.screen.height = 360;
        LuaUiScripts::SetUp();
        std::string scene = dir.write("screen.json", R"({"objects": [
  {"name": "Screen", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}}],
   "children": [
     {"name": "Panel", "rotation": [0, 0, 90], "scale": [2, 2, 1], "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "anchoredPosition": [640, 360], "sizeDelta": [400, 200]}},
        {"type": "Image", "fields": {"color": [0.2, 0.2, 0.2]}}],
      "children": [
        {"name": "Play", "components": [
           {"type": "UiRect", "fields": {"anchoredPosition": [100, 0], "sizeDelta": [80, 40]}},
           {"type": "Image", "fields": {"color": [1, 0, 0]}}, {"type": "Button"}]}]},
     {"name": "List", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [20, 20],
                                      "sizeDelta": [200, 100]}},
        {"type": "RectMask"}],
      "children": [
        {"name": "Row", "components": [
           {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [0, 150],
                                         "sizeDelta": [200, 50]}},
           {"type": "Image"}, {"type": "Button"}]}]},
     {"name": "Back", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [1000, 20],
                                      "sizeDelta": [100, 50]}},
        {"type": "Image"}, {"type": "Button"}]},
     {"name": "Cover", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [980, 0],
                                      "sizeDelta": [200, 100]}},
        {"type": "Image", "fields": {"color": [0, 0, 1, 0.5]}}]},
     {"name": "Scroll", "id": "scroll", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [300, 20],
                                      "sizeDelta": [200, 200]}},
        {"type": "ScrollRect", "fields": {"content": {"ref": "content", "component": "UiRect"}, "horizontal": false,
                                          "inertia": false}}],
      "children": [
        {"name": "Content", "id": "content", "components": [
           {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [1, 1], "pivot": [0, 1], "sizeDelta": [0, 1000]}},
           {"type": "Image", "fields": {"color": [0, 1, 0]}}],
         "children": [
           {"name": "Item", "components": [
              {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 100]}},
              {"type": "Image"}]}]}]}]}]})");
        Stack<SceneObject*>::push(lua->L(), ui.canvasObject);
        lua_setglobal(lua->L(), "canvas");
        run("scene = ObjectTemplate.Load('" + scene + "')");
        run(R"(
function build()
  if screen then screen:SetActive(false) end
  screen = scene:Instantiate(canvas)
  play = screen:FindChild("Panel/Play")
  play:GetComponent("Button").onClick:AddListener(function() note("play") end)
  screen:FindChild("Back"):GetComponent("Button").onClick:AddListener(function() note("back") end)
  events = EventSystem.current
end
build()
)");
    }
};

TEST_F(UiAutomation, ClickObjectPressesTheDrawnCentreThroughTurnsScalesAndTheCanvas) {
    // Play's centre: (100, 0) in the panel, turned to (0, 100), doubled to (0, 200), moved to
    // (640, 560) on the canvas, halved to (320, 280) on the screen.
    EXPECT_EQ(eval("events:ScreenPointOf(play).x") + " " + eval("events:ScreenPointOf(play).y"), "320 280");
    auto context = test::headlessContext();
    ASSERT_TRUE(context);
    ShaderLibrary shaders(*context);
    TextureLibrary textures(*context);
    UiRenderer renderer(*context, shaders, textures);
    RenderTarget target(*context, 640, 360);
    target.clear(0, 0, 0, 1);
    renderer.render(ui.engine, 640, 360);
    PixelImage image = target.read();
    EXPECT_TRUE(test::near(test::RenderFixture::at(image, 320, 280), {255, 0, 0, 255}));

    run(R"(
events:ClickObject(play)
note("asked", events.automating)
)");
    frames(1);
    run("note('down', Input.touchCount, Input.GetTouch(0).x, Input.GetTouch(0).y, events.automating)");
    frames(1);
    run("note('after', events.automating)");
    EXPECT_EQ(takeLog(), "(asked,true) (down,1,320,280,true) (play) (after,false)");
}

TEST_F(UiAutomation, RefusesWhatAFingerCouldNotPressNamingTheCause) {
    struct Case {
        const char* change;
        const char* object;
        const char* error;
    };
    const Case cases[] = {
        {"play:SetActive(false)", "play", "ClickObject: Canvas/Screen(Clone)/Panel/Play is inactive"},
        {"screen:FindChild('Panel'):AddComponent('CanvasGroup').alpha = 0", "play",
         "ClickObject: Canvas/Screen(Clone)/Panel/Play is hidden: the CanvasGroup of Canvas/Screen(Clone)/Panel has alpha 0"},
        {"screen:FindChild('Panel').localScale = Vector3.New(0, 2, 1)", "play",
         "ClickObject: Canvas/Screen(Clone)/Panel/Play has no area on screen"},
        {"screen:FindChild('Panel').localPosition = Vector3.New(2000, 0, 0)", "play",
         "ClickObject: Canvas/Screen(Clone)/Panel/Play is off screen at (1320, 280)"},
        {"", "screen:FindChild('List/Row')", "ClickObject: Canvas/Screen(Clone)/List/Row is masked out by Canvas/Screen(Clone)/List"},
        {"", "screen:FindChild('Back')",
         "ClickObject: Canvas/Screen(Clone)/Back is covered by Canvas/Screen(Clone)/Cover at (525, 22.5)"},
        {"play:GetComponent('Image').raycastTarget = false", "play",
         "ClickObject: Canvas/Screen(Clone)/Panel/Play takes no pointer at (320, 280): the pointer lands on Canvas/Screen(Clone)/Panel"},
        {"screen:FindChild('Panel'):AddComponent('CanvasGroup').blocksRaycasts = false", "play",
         "ClickObject: Canvas/Screen(Clone)/Panel/Play takes no pointer at (320, 280)"},
        {"", "canvas", "ClickObject: Canvas is not a UI element on a canvas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        run("build()");
        run(c.change);
        EXPECT_EQ(errorOf(std::string("events:ClickObject(") + c.object + ")"), std::string("test:1: ") + c.error);
        frames(3);
        EXPECT_EQ(takeLog(), "");
        EXPECT_EQ(eval("events.automating"), "false");
    }
    // A label that takes no pointer over its button presses the button, as a finger would.
    run(R"(
build()
local label = SceneObject.Create("Label", play)
label:AddComponent("UiRect")
events:ClickObject(label)
)");
    frames(2);
    EXPECT_EQ(takeLog(), "(play)");
}

TEST_F(UiAutomation, DragMovesTheContentOverFramesAndGesturesRunInTurn) {
    run(R"(
content = screen:FindChild("Scroll/Content"):GetComponent("UiRect")
events:DragObject(content.sceneObject:FindChild("Item"), 0, 60, 6)
events:ClickObject(play)
)");
    std::string seen;
    for (int i = 0; i < 20 && eval("events.automating") == "true"; ++i) {
        frames(1);
        seen += eval("content.anchoredPosition.y") + " ";
    }
    // Down, then 10 screen pixels (20 canvas units) a frame: the first move reaches DragThreshold
    // and begins the drag there, the next five move the content, then the release and the click.
    EXPECT_EQ(seen, "0 0 20 40 60 80 100 100 100 100 ");
    EXPECT_EQ(takeLog(), "(play)");
    EXPECT_EQ(errorOf("events:DragObject(play, 0, 1, 0)"), "test:1: DragObject: frames must be 1..10000, got 0");
}

TEST_F(UiAutomation, PressHoldsTheFingerUntilReleased) {
    run("events:PressObject(play)");
    frames(5);
    EXPECT_EQ(eval("Input.touchCount"), "1");
    EXPECT_EQ(errorOf("events:ClickObject(play)"), "test:1: ClickObject: the automation finger is held down; ReleaseObject first");
    EXPECT_EQ(takeLog(), "");
    run("events:ReleaseObject()");
    frames(2);
    EXPECT_EQ(takeLog(), "(play)");
    EXPECT_EQ(eval("Input.touchCount"), "0");
}

}  // namespace
}  // namespace tw
