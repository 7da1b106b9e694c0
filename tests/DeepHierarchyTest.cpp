// A hierarchy as deep as a script or the host can make it: nesting past SceneObject::MaxDepth is
// refused with an error (creating, moving and instantiating alike, leaving the scene as it was),
// and every walk over a chain at the limit (activation, finding, world placement, frames, drawing,
// UI hit tests, destruction) completes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/CApp.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/graphics/Camera.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/graphics/Renderer.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/Graphic.h"
#include "script/CLuaManager.h"
#include "support/ScriptSandbox.h"
#include "support/UiPlacement.h"

namespace tw {
namespace {

constexpr int Asked = 150000;
const std::string LimitMessage = "objects nest at most " + std::to_string(SceneObject::MaxDepth) + " levels deep";

// Nests up to `count` objects, each a 64x64 UI element under the one before, below a canvas; stops at
// the first refusal and returns its message.
std::string nestChain(Engine& engine, SceneObject& canvas, int count, SceneObject*& deepest) {
    deepest = &canvas;
    try {
        for (int i = 1; i < count; ++i) deepest = &test::placeElement(engine, "level" + std::to_string(i + 1), *deepest, 0, 0, 64, 64);
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "no error";
}

TEST(DeepHierarchy, NestingPastTheLimitIsRefusedAndWalksAtTheLimitComplete) {
    Engine engine;
    engine.screen.width = engine.screen.height = 64;
    std::unique_ptr<OffscreenView> view;
    try {
        view = std::make_unique<OffscreenView>();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    view->attach(engine);
    engine.createObject("events").addComponent<EventSystem>();
    engine.createObject("camera").addComponent<Camera>();
    SceneObject& canvas = engine.createObject("level1");
    canvas.addComponent<Canvas>();
    SceneObject* deepest = nullptr;
    std::string error = nestChain(engine, canvas, Asked, deepest);
    EXPECT_EQ(error, "cannot nest level" + std::to_string(SceneObject::MaxDepth + 1) + " under level" +
                         std::to_string(SceneObject::MaxDepth) + ": " + LimitMessage);
    ASSERT_EQ(deepest->depth(), SceneObject::MaxDepth);
    EXPECT_TRUE(deepest->children().empty()) << "the refused object is not made";
    EXPECT_EQ(canvas.subtreeHeight(), SceneObject::MaxDepth);
    deepest->addComponent<Image>().color = {1, 0, 0, 1};
    deepest->addComponent<MeshRenderer>();

    // Moving a subtree where it would nest too deep is refused and leaves both places as they were.
    SceneObject& other = engine.createObject("other");
    engine.createObject("leaf", &other);
    SceneObject* middle = canvas.findChild("level2/level3");
    ASSERT_NE(middle, nullptr);
    for (SceneObject* target : {deepest, deepest->parent()}) {
        SCOPED_TRACE(target->name());
        try {
            other.setParent(target);
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "cannot nest other under " + target->name() + ": " + LimitMessage);
        }
        EXPECT_EQ(other.parent(), nullptr);
        EXPECT_EQ(deepest->depth(), SceneObject::MaxDepth);
    }
    SceneObject& leaf = *other.children().front();
    leaf.setParent(deepest->parent());
    EXPECT_EQ(leaf.depth(), SceneObject::MaxDepth) << "a move that fits is made";
    EXPECT_THROW(middle->setParent(&leaf), std::invalid_argument);
    EXPECT_EQ(middle->parent()->name(), "level2");

    // A template copy that would nest too deep is refused before anything is built.
    auto stored = ObjectTemplate::fromJson(R"({"objects": [{"name": "boat", "children": [{"name": "mast"}]}]})", "boat.json");
    std::size_t rootsBefore = engine.roots().size();
    try {
        stored->instantiate(engine, deepest->parent());
        ADD_FAILURE() << "no error";
    } catch (const StoredObjectError& e) {
        EXPECT_EQ(std::string(e.what()), "boat.json: cannot nest boat under " + deepest->parent()->name() + ": " + LimitMessage);
    }
    EXPECT_EQ(deepest->parent()->children().size(), 2u) << "the chain's next level and the moved leaf only";
    EXPECT_EQ(engine.roots().size(), rootsBefore);
    EXPECT_EQ(stored->instantiate(engine, deepest->parent()->parent()).size(), 1u);

    // The walks over the whole chain.
    canvas.setActive(false);
    EXPECT_FALSE(deepest->activeInHierarchy());
    canvas.setActive(true);
    EXPECT_TRUE(deepest->activeInHierarchy());
    EXPECT_EQ(engine.find(deepest->name()), deepest);
    EXPECT_EQ(deepest->position(), (Vec3{0, 0, 0}));
    for (int i = 0; i < 3; ++i) engine.step(0.02);
    view->render(engine);
    EXPECT_EQ(view->read().at(32, 32), (Rgba8{255, 0, 0, 255})) << "the deepest element is drawn";
    EXPECT_EQ(EventSystem::current()->Raycast({32, 32}), deepest);
    engine.destroyImmediate(canvas);
    EXPECT_EQ(engine.find("level2"), nullptr);
}

TEST(DeepHierarchy, AScriptNestingTooDeepGetsAnErrorAndTheHostCarriesOn) {
    test::TempDir dir;
    Engine engine;
    engine.application.persistentDataPath = dir.str();
    test::installGame(dir, "luaMain = {}");
    engine.createObject("AppObject").addComponent<CApp>();
    engine.step(0.01);
    ScriptState* state = CLuaManager::Inst().GetLuaState();
    state->doString(R"(
local root = SceneObject.Create('chain')
local parent, made = root, 1
for i = 2, )" + std::to_string(Asked) + R"( do
  local ok, result = pcall(SceneObject.Create, 'link', parent)
  if not ok then failure = result break end
  parent, made = result, made + 1
end
depth = made
local loose = SceneObject.Create('loose')
moved = pcall(loose.SetParent, loose, parent)
SceneObject.Destroy(root)
)");
    auto text = [&](const std::string& expr) {
        state->doString("__text = tostring(" + expr + ")", "=eval");
        state->pushGlobal("__text");
        std::string out = lua_tostring(state->L(), -1);
        lua_pop(state->L(), 1);
        return out;
    };
    EXPECT_EQ(text("depth"), std::to_string(SceneObject::MaxDepth));
    EXPECT_NE(text("failure").find(LimitMessage), std::string::npos) << text("failure");
    EXPECT_EQ(text("moved"), "false");
    for (int i = 0; i < 3; ++i) engine.step(0.02);
    EXPECT_EQ(engine.find("chain"), nullptr) << "destroyed with its whole chain";
    EXPECT_NE(engine.find("loose"), nullptr);
}

}  // namespace
}  // namespace tw
