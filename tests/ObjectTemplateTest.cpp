// Stored object hierarchies: building objects with authored fields and references, and clear
// errors for corrupt files.
#include <gtest/gtest.h>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/EngineBinding.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Loads object hierarchies from JSON text and checks both what gets built and what the errors say.
// `Mover` offers one authored field per kind of value, and `Marker` is a second component type for
// references of the wrong type. `defineTypes` must run before a test loads a file that names these
// components. `ObjectTemplate::fromJson` parses the text and checks its structure, then
// `instantiate` converts field values, resolves references and creates the objects in an `Engine`.
// `loadError` runs both stages and returns the error text, which the table tests search for a
// fragment.
struct Mover : SceneComponent {
    float speed = 0;
    std::string label;
    bool loop = false;
    Vec3 offset;
    std::vector<int> steps;
    Ref<SceneObject> target;
    Ref<Mover> partner;
    int count = 0;
    // Starts at -1, a value no test stores, so an `Awake` that did not run can be told from one
    // that ran before `speed` was set, which would leave 0 here.
    float speedSeenInAwake = -1;
    void Awake() override { speedSeenInAwake = speed; }
};

struct Marker : SceneComponent {};

// Tests call this themselves instead of relying on an earlier test, so they can run alone or in
// any order within one process.
void defineTypes() {
    static bool defined = false;  // registrations are final: once per process
    if (defined) return;
    defined = true;
    bindEngineTypes();
    // `speedSeenInAwake` is left out of the registration, so a stored file cannot set it and only
    // `Awake` writes it.
    defineClass<Mover>("Mover")
        .base<SceneComponent>()
        .component()
        .field("speed", &Mover::speed, authored)
        .field("label", &Mover::label, authored)
        .field("loop", &Mover::loop, authored)
        .field("offset", &Mover::offset, authored)
        .field("steps", &Mover::steps, authored)
        .field("target", &Mover::target, authored)
        .field("partner", &Mover::partner, authored)
        .field("count", &Mover::count, authored);
    defineClass<Marker>("Marker").base<SceneComponent>().component();
}

// Only the error text of loading and building `text`, or "no error".
std::string loadError(const std::string& text) {
    Engine engine;
    try {
        // Loading and building share one try block, so a caller sees the same kind of text
        // whichever stage fails. Only `StoredObjectError` is caught; another exception type would
        // escape and fail the test.
        ObjectTemplate::fromJson(text, "bad.json")->instantiate(engine, nullptr);
    } catch (const StoredObjectError& e) {
        return e.what();
    }
    return "no error";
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
    // The references in this file point forward: Root's fields name the id "leaf", which is
    // declared further down among its children. They can only be resolved once the whole hierarchy
    // exists.
    auto roots = stored->instantiate(engine, nullptr, true);
    ASSERT_EQ(roots.size(), 1u);
    SceneObject& root = *roots[0];
    // The built root carries the suffix "(Clone)", while the child is still found below under its
    // stored name "Leaf".
    EXPECT_EQ(root.name(), "Root(Clone)");
    EXPECT_EQ(root.localPosition, (Vec3{1, 2, 3}));
    auto* mover = root.getComponent<Mover>();
    ASSERT_NE(mover, nullptr);
    // 2.5 rather than the default 0 shows that the fields were filled in before `Awake` ran.
    EXPECT_EQ(mover->speedSeenInAwake, 2.5f);
    EXPECT_EQ(mover->label, "hi");
    EXPECT_TRUE(mover->loop);
    EXPECT_EQ(mover->offset, (Vec3{0, 1, 0}));
    EXPECT_EQ(mover->steps, (std::vector<int>{1, 2}));
    SceneObject* leaf = root.findChild("Leaf");
    ASSERT_NE(leaf, nullptr);
    EXPECT_FALSE(leaf->activeSelf());
    // The leaf is stored inactive, and a reference to it or to its component must resolve all the
    // same.
    EXPECT_EQ(mover->target.get(), leaf);
    EXPECT_EQ(mover->partner.get(), leaf->getComponent<Mover>());
}

// A reference's "component" picks that component of the object, which must be what the field takes;
// without it the field's own type is looked up. Either way a missing one names the type.
TEST(ObjectTemplate, AReferenceNamingAComponentMustNameOneTheObjectHasOfTheFieldsType) {
    defineTypes();
    struct Case {
        const char* reference;
        const char* fragment;
    };
    // Leaf carries both a Mover and a Marker, Bare only a Marker. Naming Marker on Leaf therefore
    // finds a component, but one the `partner` field cannot hold, whereas asking Bare for a Mover
    // finds none at all.
    const Case cases[] = {
        {R"({"ref": "leaf", "component": "Mover"})", "no error"},
        {R"({"ref": "leaf"})", "no error"},
        {R"({"ref": "leaf", "component": "Marker"})", "component Marker of object Leaf is not a Mover"},
        {R"({"ref": "bare", "component": "Mover"})", "object Bare has no component Mover"},
        {R"({"ref": "bare"})", "object Bare has no component Mover"},
        {R"({"ref": "leaf", "component": "Nope"})", "unknown component type Nope"},
        {R"({"ref": "leaf", "component": 3})", "a reference's \"component\" is a type name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // The reference under test is spliced in as Root's `partner` value, ahead of the two
        // objects it may point to.
        std::string text = std::string(R"({"objects": [{"name": "Root", "components": [{"type": "Mover", "fields": {"partner": )") +
                           c.reference +
                           R"(}}]}, {"name": "Leaf", "id": "leaf", "components": [{"type": "Mover"}, {"type": "Marker"}]},
                               {"name": "Bare", "id": "bare", "components": [{"type": "Marker"}]}]})";
        std::string error = loadError(text);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

// These faults must already surface in `fromJson`, without an engine: broken syntax, wrong
// structure, unknown component types and fields, and duplicate ids. Unsuitable field values are
// found later, in `instantiate`.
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
            // A non-fatal failure, so the remaining rows still run when one of them loads without
            // an error.
            ADD_FAILURE() << "no error";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
    test::TempDir dir;
    EXPECT_THROW(ObjectTemplate::fromFile(dir.str() + "/missing.json"), StoredObjectError);
}

// Stored numbers are stricter than script numbers: 2147483648 wraps to the lowest int when a
// script number is converted, but here it is an error, as is a fraction such as 1.5 for an int
// field.
TEST(ObjectTemplate, NumbersOutsideTheFieldsRangeAreErrorsNamingTheField) {
    defineTypes();
    struct Case {
        const char* fields;
        const char* fragment;
    };
    // 2147483648 and -2147483649 each lie one step outside the int range. The range check also
    // reaches the elements of a vector and of a list, where the message names the field as a
    // whole.
    const Case cases[] = {
        {R"({"count": 1e300})", "object A: Mover.count: number 1e+300 is out of range for this field"},
        {R"({"count": -1e300})", "Mover.count: number -1e+300 is out of range"},
        {R"({"count": 2147483648})", "Mover.count: number 2147483648 is out of range"},
        {R"({"count": -2147483649})", "Mover.count: number -2147483649 is out of range"},
        {R"({"count": 18446744073709551615})", "Mover.count: number 18446744073709551615 is out of range"},
        {R"({"count": 1.5})", "Mover.count: expected a whole number, got 1.5"},
        {R"({"speed": 1e300})", "Mover.speed: number 1e+300 is out of range"},
        {R"({"offset": [0, 1e300, 0]})", "Mover.offset: number 1e+300 is out of range"},
        {R"({"steps": [1, 3e9]})", "Mover.steps: number 3000000000.0 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        std::string text = std::string(R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": )") + c.fields + "}]}]}";
        std::string error = loadError(text);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
    // The lowest int itself must load, so the lower bound is inclusive.
    EXPECT_EQ(loadError(R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"count": -2147483648}}]}]})"),
              "no error");
}

TEST(ObjectTemplate, NestingDeeperThanTheLimitIsAnError) {
    defineTypes();
    // Writes `depth` opening pieces and then as many closing ones. `nested(2)` gives one object
    // "n" holding a second "n" whose list of children is empty.
    auto nested = [](int depth) {
        std::string text = R"({"objects": [)";
        for (int i = 0; i < depth; ++i) text += R"({"name": "n", "children": [)";
        for (int i = 0; i < depth; ++i) text += "]}";
        return text + "]}";
    };
    EXPECT_EQ(loadError(nested(ObjectTemplate::MaxDepth)), "no error");
    // The first depth beyond the limit and one far beyond it must end in the same error, so the
    // depth has to be checked on the way down and not after the whole tree has been read.
    for (int depth : {ObjectTemplate::MaxDepth + 1, 20000}) {
        SCOPED_TRACE(depth);
        std::string error = loadError(nested(depth));
        EXPECT_NE(error.find("bad.json: objects nest deeper than " + std::to_string(ObjectTemplate::MaxDepth) + " levels"),
                  std::string::npos)
            << error;
    }
}

// `defineTypes` is not needed here, since parsing fails before a component type is looked up.
TEST(ObjectTemplate, MalformedJsonNamesTheLineAndColumn) {
    struct Case {
        const char* text;
        const char* fragment;
    };
    // Lines and columns count from 1. In the first text the stray brace follows four spaces and
    // `{"name": `, which puts it in column 14. Text that ends too early is reported one past its
    // last character: 13 characters give column 14, and empty text gives column 1.
    const Case cases[] = {
        {"{\n  \"objects\": [\n    {\"name\": }\n  ]\n}", "bad.json: not valid JSON at line 3, column 14"},
        {"{\"objects\": [", "bad.json: not valid JSON at line 1, column 14"},
        {"", "bad.json: not valid JSON at line 1, column 1"},
        // A number beyond what a double holds is refused by the JSON reader itself.
        {"{\"objects\": [{\"name\": \"A\", \"position\": [22e2244320, 0, 0]}]}", "bad.json: not valid JSON: number overflow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error = loadError(c.text);
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

TEST(ObjectTemplate, BadFieldValuesBuildNothing) {
    defineTypes();
    Engine engine;
    // Loading stands outside the try block because it must succeed: the bad values are only
    // discovered by `instantiate`.
    auto stored = ObjectTemplate::fromJson(
        R"({"objects": [{"name": "A", "components": [{"type": "Mover", "fields": {"speed": "fast"}}]},
                        {"name": "B", "components": [{"type": "Mover", "fields": {"target": {"ref": "ghost"}}}]}]})",
        "bad.json");
    try {
        stored->instantiate(engine, nullptr);
        FAIL();
    } catch (const StoredObjectError& e) {
        // Both objects are faulty, and the error must be about A, the first one in the file.
        EXPECT_NE(std::string(e.what()).find("bad.json: object A: Mover.speed: expected a number"), std::string::npos)
            << e.what();
    }
    // A failed build must not leave half-built objects behind in the engine.
    EXPECT_TRUE(engine.roots().empty());
}

}  // namespace
}  // namespace tw
