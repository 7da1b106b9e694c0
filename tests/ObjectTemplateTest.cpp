// Stored object hierarchies: building objects with authored fields and references, and clear
// errors for corrupt files.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "support/TempDir.h"

namespace tw {
namespace {

struct Mover : SceneComponent {
    float speed = 0;
    std::string label;
    bool loop = false;
    Vec3 offset;
    std::vector<int> steps;
    Ref<SceneObject> target;
    Ref<Mover> partner;
    float speedSeenInAwake = -1;
    void Awake() override { speedSeenInAwake = speed; }
};

void defineTypes() {
    ComponentTypes::define<Mover>("Mover")
        .field("speed", &Mover::speed)
        .field("label", &Mover::label)
        .field("loop", &Mover::loop)
        .field("offset", &Mover::offset)
        .field("steps", &Mover::steps)
        .field("target", &Mover::target)
        .field("partner", &Mover::partner);
}

TEST(ObjectTemplate, BuildsObjectsWithFieldsAndReferencesBeforeTheyAwake) {
    defineTypes();
    Engine engine;
    auto stored = ObjectTemplate::fromJson(R"({"objects": [
        {"name": "Root", "id": "root", "position": [1, 2, 3], "components": [
            {"type": "Mover", "fields": {"speed": 2.5, "label": "hi", "loop": true, "offset": [0, 1, 0],
                                         "steps": [1, 2], "target": {"ref": "leaf"},
                                         "partner": {"ref": "leaf", "component": "Mover"}}}],
         "children": [{"name": "Leaf", "id": "leaf", "active": false, "components": [{"type": "Mover"}]}]}]})",
                                           "root.json");
    auto roots = stored->instantiate(engine, nullptr, true);
    ASSERT_EQ(roots.size(), 1u);
    SceneObject& root = *roots[0];
    EXPECT_EQ(root.name(), "Root(Clone)");
    EXPECT_EQ(root.localPosition, (Vec3{1, 2, 3}));
    auto* mover = root.getComponent<Mover>();
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(mover->speedSeenInAwake, 2.5f);
    EXPECT_EQ(mover->label, "hi");
    EXPECT_TRUE(mover->loop);
    EXPECT_EQ(mover->offset, (Vec3{0, 1, 0}));
    EXPECT_EQ(mover->steps, (std::vector<int>{1, 2}));
    SceneObject* leaf = root.findChild("Leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(leaf->activeSelf());
    EXPECT_EQ(mover->target.get(), leaf);
    EXPECT_EQ(mover->partner.get(), leaf->getComponent<Mover>());
}

TEST(ObjectTemplate, CorruptFilesFailWithTheFileAndTheFault) {
    defineTypes();
    struct Case {
        const char* text;
        const char* fragment;
    };
    const Case cases[] = {
        {"{not json", "bad.json: not valid JSON"},
        {R"({"things": []})", "expected {\"objects\": [...]}"},
        {R"({"objects": [{"id": "x"}]})", "an object needs a \"name\" string"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "object A: unknown component type Nope"},
        {R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"sped": 1}}]}]})",
         "component Mover has no authored field sped"},
        {R"({"objects": [{"name": "A", "position": [1, 2]}]})", "\"position\": expected [x, y, z]"},
        {R"({"objects": [{"name": "A", "id": "a"}, {"name": "B", "id": "a"}]})", "duplicate id a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ObjectTemplate::fromJson(c.text, "bad.json");
            ADD_FAILURE() << "no error";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
    test::TempDir dir;
    EXPECT_THROW(ObjectTemplate::fromFile(dir.str() + "/missing.json"), StoredObjectError);
}

TEST(ObjectTemplate, BadFieldValuesBuildNothing) {
    defineTypes();
    Engine engine;
    auto stored = ObjectTemplate::fromJson(
        R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"speed": "fast"}}]},
                        {"name": "B", "components": [{"type": "Mover", "fields": {"target": {"ref": "ghost"}}}]}]})",
        "bad.json");
    try {
        stored->instantiate(engine, nullptr);
        FAIL();
    } catch (const StoredObjectError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.json: object A: Mover.speed: expected a number"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(engine.roots().empty());
}

}  // namespace
}  // namespace tw
