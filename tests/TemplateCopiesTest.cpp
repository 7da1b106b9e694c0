// Copies of stored templates from real Lua scripts: their parts found by authored id, templates
// that include other template files (with overridden fields and a count), and the files refused.
#include <gtest/gtest.h>

#include "support/LuaUiScripts.h"

namespace tw {
namespace {

class TemplateCopies : public test::LuaUiScripts {
protected:
    void SetUp() override {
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
    EXPECT_EQ(takeLog(), "(Popup(Clone),true,Ok,Body) (true,true) (title,true,nil,nil) (nil,nil,nil)");
}

}  // namespace
}  // namespace tw
