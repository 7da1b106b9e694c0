// Layout groups and content size fitting authored in scene files and driven from real Lua scripts:
// rows, columns and grids placed without coordinates, laid out again when children change, drawn
// where they are placed, and an unchanged frame left free for the UI pass.
#include <gtest/gtest.h>

#include "platform/uikit/LayoutGroup.h"
#include "support/LuaUiScripts.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

class LayoutGroups : public test::LuaUiScripts {
protected:
    void SetUp() override {
        LuaUiScripts::SetUp();
        Stack<SceneObject*>::push(lua->L(), ui.canvasObject);
        lua_setglobal(lua->L(), "canvas");
        run(R"(
function box(name, parent, w, h)
  local o = SceneObject.Create(name, parent)
  o:AddComponent("UiRect").sizeDelta = Vector2.New(w, h)
  return o
end
-- A child's canvas rectangle as "minX,minY..maxX,maxY".
function at(o)
  local r = o:GetComponent("UiRect").rect
  return show(r.min.x) .. "," .. show(r.min.y) .. ".." .. show(r.max.x) .. "," .. show(r.max.y)
end
)");
    }
    void load(const std::string& json) {
        std::string file = dir.write("layout.json", json);
        run("root = ObjectTemplate.Load('" + file + "'):Instantiate(canvas)");
        frames(1);
    }
};

// A bar 500x100 at (100, 100): padding 10 left and right, 5 top and bottom, spacing 20, centred.
TEST_F(LayoutGroups, ARowPlacesItsChildrenAndFollowsThemWhenTheyChange) {
    load(R"({"objects": [{"name": "Bar", "components": [
  {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "anchoredPosition": [100, 100],
                                "sizeDelta": [500, 100]}},
  {"type": "HorizontalLayoutGroup", "fields": {"padding": [10, 10, 5, 5], "spacing": 20, "childAlignment": 4}}],
 "children": [
  {"name": "A", "components": [{"type": "UiRect", "fields": {"sizeDelta": [100, 50]}}]},
  {"name": "B", "components": [{"type": "UiRect", "fields": {"sizeDelta": [60, 80], "pivot": [0, 1]}}]},
  {"name": "Hidden", "active": false, "components": [{"type": "UiRect"}]},
  {"name": "Plain"}]}]})");
    // 180 of 480 inner units: the block starts 150 in; each child is centred across the 90 high.
    EXPECT_EQ(eval("at(root:FindChild('A')) .. ' ' .. at(root:FindChild('B'))"), "260,125..360,175 380,110..440,190");
    run("box('C', root, 40, 40)");
    frames(1);
    EXPECT_EQ(eval("at(root:FindChild('A')) .. ' ' .. at(root:FindChild('C'))"), "230,125..330,175 430,130..470,170");
    run("root:FindChild('A'):SetActive(false)");
    frames(1);
    EXPECT_EQ(eval("at(root:FindChild('B'))"), "290,110..350,190");
    run("local g = root:GetComponent('HorizontalLayoutGroup') g.childAlignment = TextAnchor.UpperLeft");
    frames(1);
    EXPECT_EQ(eval("at(root:FindChild('B'))"), "110,115..170,195");
}

// A column that fills its width, sized by a fitter to its children, and a label fitted to its text.
TEST_F(LayoutGroups, AColumnFillsItsWidthAndAFitterSizesItToItsContent) {
    load(R"({"objects": [{"name": "Column", "components": [
  {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [200, 400]}},
  {"type": "VerticalLayoutGroup", "fields": {"padding": [4, 6, 8, 2], "spacing": 10, "childControlWidth": true,
                                             "childForceExpandWidth": true}},
  {"type": "ContentSizeFitter", "fields": {"verticalFit": 2}}],
 "children": [
  {"name": "Row1", "components": [{"type": "UiRect", "fields": {"sizeDelta": [50, 30]}}]},
  {"name": "Label", "components": [{"type": "UiRect", "fields": {"sizeDelta": [10, 10]}},
                                   {"type": "Text", "fields": {"text": "Level select", "fontSize": 20}},
                                   {"type": "ContentSizeFitter", "fields": {"verticalFit": 2}}]},
  {"name": "Row2", "components": [{"type": "UiRect", "fields": {"sizeDelta": [50, 50]}}]}]}]})");
    frames(1);
    run(R"(
label = root:FindChild("Label")
text = label:GetComponent("Text")
size = label:GetComponent("UiRect").size
)");
    EXPECT_EQ(eval("near(size.y, text.preferredHeight) and size.y > 10"), "true");
    EXPECT_EQ(eval("size.x"), "190");  // the column's width less its padding: the width is the group's
    const std::string labelHeight = eval("size.y");
    // 8 + 30 + 10 + label + 10 + 50 + 2.
    EXPECT_EQ(eval("root:GetComponent('UiRect').size.y"), eval(std::to_string(110) + " + " + labelHeight));
    EXPECT_EQ(eval("at(root:FindChild('Row1'))"), "4,682..194,712");
    EXPECT_EQ(eval("root:GetComponent('VerticalLayoutGroup').preferredSize.y"), eval("root:GetComponent('UiRect').size.y"));
}

// A row of buttons sized by their layout elements, sharing the free width, over a background that
// takes no place.
TEST_F(LayoutGroups, LayoutElementsGiveSizesAndKeepABackgroundOutOfTheRow) {
    load(R"({"objects": [{"name": "Bar", "components": [
  {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [400, 60]}},
  {"type": "HorizontalLayoutGroup", "fields": {"spacing": 10, "childControlWidth": true, "childControlHeight": true,
                                               "childForceExpandWidth": true}}],
 "children": [
  {"name": "Back", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
                                  {"type": "LayoutElement", "fields": {"ignoreLayout": true}}]},
  {"name": "Ok", "components": [{"type": "UiRect"}, {"type": "LayoutElement", "fields": {"preferredWidth": 100, "preferredHeight": 40}}]},
  {"name": "Cancel", "components": [{"type": "UiRect"}, {"type": "LayoutElement", "fields": {"preferredWidth": 180, "preferredHeight": 20}}]}]}]})");
    // 280 + 10 of 400: each button grows by 55; heights are the preferred ones, at the top.
    EXPECT_EQ(eval("at(root:FindChild('Back')) .. ' ' .. at(root:FindChild('Ok')) .. ' ' .. at(root:FindChild('Cancel'))"),
              "0,0..400,60 0,20..155,60 165,40..400,60");
    EXPECT_EQ(eval("root:GetComponent('HorizontalLayoutGroup').preferredSize.x"), "290");
    run("root:FindChild('Cancel'):GetComponent('LayoutElement').preferredWidth = 80");
    frames(1);
    EXPECT_EQ(eval("at(root:FindChild('Cancel'))"), "215,40..400,60");
}

TEST_F(LayoutGroups, AGridFillsRowsFromTheTopLeft) {
    load(R"({"objects": [{"name": "Icons", "components": [
  {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [330, 10]}},
  {"type": "GridLayoutGroup", "fields": {"cellSize": [100, 100], "spacing": [10, 10]}},
  {"type": "ContentSizeFitter", "fields": {"verticalFit": 2}}]}]})");
    run("for i = 1, 7 do box('I' .. i, root, 1, 1) end");
    frames(2);
    // Three columns fit 330; seven icons take three rows: 320 high.
    EXPECT_EQ(eval("root:GetComponent('UiRect').size.y"), "320");
    EXPECT_EQ(eval("at(root:FindChild('I5'))"), "110,510..210,610");
    run(R"(
local g = root:GetComponent("GridLayoutGroup")
g.constraint = GridLayoutGroup.Constraint.FixedColumnCount
g.constraintCount = 2
g.childAlignment = TextAnchor.UpperCenter
)");
    frames(2);
    // Two columns (210 wide) centred in 330; four rows.
    EXPECT_EQ(eval("root:GetComponent('UiRect').size.y"), "430");
    EXPECT_EQ(eval("at(root:FindChild('I5'))"), "60,400..160,500");
}

TEST_F(LayoutGroups, BadLayoutValuesAreClearErrors) {
    auto grid = [](const std::string& fields) {
        return R"({"objects": [{"name": "G", "components": [{"type": "UiRect"}, {"type": "GridLayoutGroup", "fields": {)" + fields +
               "}}]}]}";
    };
    struct Case {
        std::string scene, error;
    };
    const Case cases[] = {
        {grid(R"("cellSize": [0, 10])"), "GridLayoutGroup.cellSize: GridLayoutGroup.cellSize must be positive, got (0.000000, 10.000000)"},
        {grid(R"("constraintCount": 0)"), "GridLayoutGroup.constraintCount: GridLayoutGroup.constraintCount must be 1..10000, got 0"},
        {grid(R"("constraint": 5)"), "GridLayoutGroup.constraint"},
        {grid(R"("padding": [1, 2])"), "GridLayoutGroup.padding: expected [left, right, top, bottom]"},
        {R"({"objects": [{"name": "F", "components": [{"type": "ContentSizeFitter", "fields": {"verticalFit": 1}}]}]})",
         "ContentSizeFitter.verticalFit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        std::string file = dir.write("bad.json", c.scene);
        std::string error = errorOf("ObjectTemplate.Load('" + file + "'):Instantiate(canvas)");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    run("g = box('G', canvas, 10, 10):AddComponent('GridLayoutGroup')");
    EXPECT_EQ(errorOf("g.constraintCount = 10001"), "test:1: GridLayoutGroup.constraintCount must be 1..10000, got 10001");
    EXPECT_EQ(errorOf("g.cellSize = Vector2.New(5, -1)"), "test:1: GridLayoutGroup.cellSize must be positive, got (5.000000, -1.000000)");
    EXPECT_EQ(eval("g.constraintCount .. ' ' .. g.cellSize.x"), "2 100");
}

// Three squares in a row are drawn where the group puts them; frames in which nothing changed
// send nothing, and a new child is drawn in its place at the next frame.
TEST(LayoutGroupRender, ARowIsDrawnWhereItIsPlacedAndAnUnchangedFrameStaysFree) {
    test::RenderFixture f(64, 32);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& row = f.element("Row", canvas, 0, 0, 64, 32);
    auto& group = row.addComponent<HorizontalLayoutGroup>();
    group.padding = {2, 2, 8, 8};
    group.spacing = 4;
    const Color colours[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 3; ++i) {
        auto& square = f.element("S" + std::to_string(i), row, 0, 0, 16, 16);
        square.addComponent<Image>().color = colours[i];
    }
    f.engine.step(0.1);
    PixelImage pixels = f.frame();
    // At x 2..18, 22..38, 42..58; y 8..24.
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 10, 16), {255, 0, 0, 255}));
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 30, 16), {0, 255, 0, 255}));
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 50, 16), {0, 0, 255, 255}));
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 20, 16), {0, 0, 0, 255}));
    for (int frame = 0; frame < 3; ++frame) {
        f.engine.step(0.1);
        f.frame();
        EXPECT_TRUE(f.renderer->stats().reused);
        EXPECT_EQ(f.renderer->stats().uploadedBytes, 0u);
    }
    auto& first = *row.children().front();
    first.setActive(false);
    f.engine.step(0.1);
    pixels = f.frame();
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 10, 16), {0, 255, 0, 255}));
    EXPECT_TRUE(test::near(test::RenderFixture::at(pixels, 30, 16), {0, 0, 255, 255}));
}

}  // namespace
}  // namespace tw
