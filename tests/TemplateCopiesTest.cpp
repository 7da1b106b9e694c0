// Copies of stored templates from real Lua scripts: their parts found by authored id, templates
// that include other template files (with overridden fields and a count), and the files refused.
#include <gtest/gtest.h>

#include "effects/CPrefabLightmapData.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/TemplateNesting.h"
#include "platform/graphics/PixelImage.h"
#include "support/LuaUiScripts.h"

namespace tw {
namespace {

// Writes small template files, loads and copies them, mostly through Lua, and compares what the
// scripts note with one expected log string. The fixture keeps the canvas and the loaded template
// in the Lua globals canvas and t, so a test must call load before a script uses t. The tests
// cover lookup by authored id, entries that include another file, paths relative to the included
// file, and the errors for files that must be refused.
class TemplateCopies : public test::LuaUiScripts {
protected:
    void SetUp() override {
        // The base SetUp comes first because the lines after it use lua and ui. The push leaves
        // the canvas on the Lua stack and lua_setglobal pops it, so the stack ends balanced.
        LuaUiScripts::SetUp();
        Stack<SceneObject*>::push(lua->L(), ui.canvasObject);
        lua_setglobal(lua->L(), "canvas");
    }
    // Loads the file as `t` in Lua.
    void load(const std::string& file) { run("t = ObjectTemplate.Load('" + (dir.path() / file).string() + "')"); }
};

TEST_F(TemplateCopies, EachCopyFindsItsOwnPartsByAuthoredId) {
    dir.write("popup.json", R"({"objects": [
  {"name": "Popup", "id": "popup", "children": [
     {"name": "Body", "children": [{"name": "Ok", "id": "ok"}, {"name": "Title", "id": "title"}]},
     {"name": "Plain"}]}]})");
    load("popup.json");
    run(R"(
local a, b = t:Instantiate(canvas), t:Instantiate(canvas)
note(a.name, a:FindById("popup") == a, a:FindById("ok").name, a:FindById("ok").parent.name)
note(a:FindById("ok") ~= b:FindById("ok"), b:FindById("title").parent.parent == b)
note(a:FindById("title").authoredId, a:FindChild("Body/Plain") == nil, a:FindById("missing"), a:FindChild("Plain").authoredId)
note(a:FindById("Ok"), SceneObject.Create("made"):FindById("made"), a:FindById("ok"):FindById("popup"))
)");
    // Lookup by id includes the object it starts from, goes only downwards and respects case: Ok
    // is a name while ok is the id, and a search from the ok part does not reach popup above it.
    // An object made with Create is not found by its name, and Plain, which has no id in the file,
    // reports nil.
    EXPECT_EQ(takeLog(), "(Popup(Clone),true,Ok,Body) (true,true) (title,true,nil,nil) (nil,nil,nil)");
}

// A burst of twenty pieces is one piece and a count: each copy takes the entry's overrides, its
// references reach its own objects, and its parts keep their authored ids.
TEST_F(TemplateCopies, AnEntryStandsForCopiesOfAnotherFileWithItsOverrides) {
    dir.write("parts/piece.json", R"({"objects": [
  {"name": "Piece", "components": [
     {"type": "UiRect", "fields": {"sizeDelta": [10, 10]}},
     {"type": "Image", "fields": {"color": [1, 1, 1]}},
     {"type": "ScrollRect", "fields": {"content": {"ref": "icon", "component": "UiRect"}}}],
   "children": [{"name": "Icon", "id": "icon", "components": [{"type": "UiRect"}, {"type": "Image"}]}]}]})");
    // The first entry changes the Image that the piece already has and adds a CanvasGroup it
    // lacks, while "overrides" reaches inner objects by their id. Label shares the id icon with
    // the object inside each piece.
    dir.write("burst.json", R"({"objects": [
  {"name": "Burst", "children": [
     {"template": "parts/piece.json", "count": 20, "scale": [2, 2, 1],
      "components": [{"type": "Image", "fields": {"color": [1, 0.5, 0]}}, {"type": "CanvasGroup", "fields": {"alpha": 0.5}}],
      "overrides": {"icon": {"name": "Star", "active": false}}},
     {"template": "parts/piece.json", "id": "big", "name": "Big", "children": [{"name": "Extra"}]},
     {"name": "Label", "id": "icon"}]}]})");
    load("burst.json");
    run(R"(
local burst = t:Instantiate(canvas)
note(burst.childCount, burst:GetChild(0).name, burst:GetChild(19).name, burst:GetChild(20).name, burst:GetChild(21).name)
local ok = true
for i = 0, 19 do
  local piece = burst:GetChild(i)
  local icon = piece:FindById("icon")
  local image = piece:GetComponent("Image")
  ok = ok and icon.parent == piece and icon.name == "Star" and not icon.activeSelf and piece.localScale.x == 2
  ok = ok and near(image.color.g, 0.5) and near(piece:GetComponent("CanvasGroup").alpha, 0.5)
  ok = ok and piece:GetComponent("ScrollRect").content.sceneObject == icon
end
note(ok, burst:FindById("icon").parent == burst:GetChild(0), burst:FindById("big").name, burst:FindById("big").authoredId)
local big = burst:FindById("big")
note(big:GetChild(0).name, big:GetChild(1).name, big:GetChild(0).activeSelf, big:GetComponent("Image").color.g, big:FindById("icon").authoredId)
)");
    // The 22 children are 20 pieces, Big and Label. Searching the burst for icon returns the one
    // inside piece 0, though Label is a direct child with the same id, so the search goes depth
    // first in child order. Big keeps the piece's own green value of 1 and an active Icon, which
    // shows that one entry's overrides do not leak into the next; its own child Extra comes after
    // the template's Icon.
    EXPECT_EQ(takeLog(), "(22,Piece,Piece,Big,Label) (true,true,Big,big) (Icon,Extra,true,1,icon)");
}

// An included file's relative paths name files beside it, in the copy and in clones of its parts.
TEST_F(TemplateCopies, AnIncludedFilesPathsPointBesideIt) {
    // The image lies beside lit.json in parts, and scene.json is one level up, so "glow.png" is
    // found only when taken from the included file's directory.
    writePng(PixelImage::make(1, 1), (dir.path() / "parts" / "glow.png").string());
    dir.write("parts/lit.json", R"({"objects": [{"name": "Lit", "id": "lit", "children": [
  {"name": "Inner", "id": "inner", "components": [{"type": "CPrefabLightmapData", "fields": {"lightmapTexs": ["glow.png"]}}]}]}]})");
    dir.write("scene.json", R"({"objects": [{"name": "Scene", "children": [{"template": "parts/lit.json", "count": 2}]}]})");
    auto stored = ObjectTemplate::fromFile((dir.path() / "scene.json").string());
    SceneObject& scene = *stored->instantiate(ui.engine, nullptr).front();
    SceneObject* inner = ObjectTemplate::findById(scene, "inner");
    ASSERT_NE(inner, nullptr);
    // The clone is made from a live object and not from the file, so the base of its paths and its
    // authored id must travel with the object.
    SceneObject& copy = ObjectTemplate::clone(ui.engine, *inner, &scene);
    for (SceneObject* o : {inner, &copy}) {
        auto* data = o->getComponent<CPrefabLightmapData>();
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(data->lightmapTexs.size(), 1u);
        EXPECT_NE(data->lightmapTexs[0], nullptr);
    }
    EXPECT_EQ(*ObjectTemplate::authoredId(copy), "inner");
}

TEST_F(TemplateCopies, RefusesCyclesBadCountsAndRunawayExpansions) {
    dir.write("a.json", R"({"objects": [{"name": "A", "children": [{"template": "b.json"}]}]})");
    dir.write("b.json", R"({"objects": [{"name": "B", "children": [{"template": "a.json"}]}]})");
    dir.write("self.json", R"({"objects": [{"name": "S", "children": [{"template": "self.json", "name": "Again"}]}]})");
    dir.write("leaf.json", R"({"objects": [{"name": "Leaf"}]})");
    dir.write("two.json", R"({"objects": [{"name": "One"}, {"name": "Two"}]})");
    dir.write("many.json", R"({"objects": [{"name": "Many", "children": [{"template": "leaf.json", "count": 10000}]}]})");
    // many.json alone makes 10001 objects and loads; this file would make about 10000 times that,
    // far past the limit of 100000.
    dir.write("flood.json", R"({"objects": [{"name": "Flood", "children": [{"template": "many.json", "count": 10000}]}]})");
    // A chain of includes one file deeper than allowed.
    for (int i = 0; i <= TemplateNesting::MaxNesting; ++i)
        dir.write("deep" + std::to_string(i) + ".json",
                  R"({"objects": [{"name": "D", "children": [{"template": "deep)" + std::to_string(i + 1) + R"(.json"}]}]})");
    // The chain ends in a real file, so deep0.json fails for its depth and not for a missing
    // include.
    dir.write("deep" + std::to_string(TemplateNesting::MaxNesting + 1) + ".json", R"({"objects": [{"name": "End"}]})");
    auto entry = [](const std::string& fields) { return R"({"objects": [{"name": "Root", "children": [{)" + fields + "}]}]}"; };
    const std::string d = dir.str() + "/";
    struct Case {
        std::string file, text, error;
    };
    // An empty text means the file was written above. Each error is matched as a part of the
    // message. For a.json the entry in b.json is the one named, because it closes the loop. The
    // counts 0, 1.5 and "3" are refused rather than rounded or converted.
    const Case cases[] = {
        {"a.json", "", "b.json: template entry: templates include each other: " + d + "a.json -> " + d + "b.json -> " + d + "a.json"},
        {"self.json", "", "self.json: template entry Again: templates include each other: " + d + "self.json -> " + d + "self.json"},
        {"c1.json", entry(R"("template": "leaf.json", "count": 0)"), "template entry: \"count\" must be a whole number from 1 to 10000, got 0"},
        {"c2.json", entry(R"("template": "leaf.json", "count": 1.5)"), "\"count\" must be a whole number from 1 to 10000, got 1.5"},
        {"c3.json", entry(R"("template": "leaf.json", "count": "3")"), "\"count\" must be a whole number from 1 to 10000, got \"3\""},
        {"c4.json", entry(R"("template": 7)"), "template entry: \"template\" must be a file path"},
        {"c5.json", entry(R"("template": "nope.json")"), "template entry: cannot read template file " + d + "nope.json"},
        {"c6.json", entry(R"("template": "two.json")"), "template file " + d + "two.json must hold {\"objects\": [...]} with exactly one root object"},
        {"c7.json", entry(R"("template": "leaf.json", "overrides": {"nope": {"active": false}})"),
         "template entry: overrides name no object with id nope in " + d + "leaf.json"},
        {"c9.json", entry(R"("template": "/dev/zero")"), "template entry: cannot read template file /dev/zero"},
        {"c10.json", entry(R"("template": ".")"), "template entry: cannot read template file " + d},
        {"c8.json", entry(R"("template": "leaf.json", "count": 2, "components": [{"type": "Nope"}])"), "object Leaf: unknown component type Nope"},
        {"deep0.json", "", "template entry: templates include one another more than 16 files deep"},
        {"flood.json", "", "template entry: the templates expand to more than 100000 objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.text.empty()) dir.write(c.file, c.text);
        std::string error = errorOf("ObjectTemplate.Load('" + d + c.file + "')");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    // What was refused leaves the scene as it was; a good file still loads.
    load("many.json");
    // A count of 10000 is the largest accepted, and the canvas holds this copy alone.
    run("note(t:Instantiate(canvas).childCount, canvas.childCount)");
    EXPECT_EQ(takeLog(), "(10000,1)");
}

}  // namespace
}  // namespace tw
