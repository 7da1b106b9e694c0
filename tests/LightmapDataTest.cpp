// Stored lightmaps: what SaveLightmap records (lightmapped mesh renderers of the object and its
// active descendants, the scene's lightmap textures) and where it stops (a renderer that is not a
// mesh renderer); what LoadLightmap applies when an object is created (nothing for an empty
// record list, renderers only without textures, otherwise the textures merged into the scene's
// list with indices of their own); the authoring command writing the records into a template with
// paths relative to it; and the components without behaviour.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include "platform/engine/Json.h"

#include "app/ExposedClasses.h"
#include "app/LightmapTool.h"
#include "effects/CPrefabLightmapData.h"
#include "effects/ReloadingShader.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/graphics/PixelImage.h"
#include "platform/graphics/RenderStoredValues.h"
#include "support/HostBinary.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// A ship: the hull (index 0) and a sail (index 1) lightmapped, a flag without a lightmap, and a
// lightmapped cannon under an inactive child.
constexpr const char* Ship = R"({"objects": [{"name": "ship", "components": [
    {"type": "MeshRenderer", "fields": {"lightmapIndex": 0, "lightmapScaleOffset": [0.5, 0.5, 0, 0]}},
    {"type": "CPrefabLightmapData"}], "children": [
  {"name": "sail", "components": [{"type": "MeshRenderer", "fields": {"lightmapIndex": 1, "lightmapScaleOffset": [0.25, 0.25, 0.5, 0]}}]},
  {"name": "flag", "components": [{"type": "MeshRenderer"}]},
  {"name": "hold", "active": false, "children": [
    {"name": "cannon", "components": [{"type": "MeshRenderer", "fields": {"lightmapIndex": 1}}]}]}]}]})";

// Lightmap textures are image files: "tex:NAME" in a template stands for the path of NAME.png, a
// one-pixel image written into the test's folder; textures read back by those names.
class Lightmaps : public ::testing::Test {
protected:
    // This runs before every test in the process, so registering the same classes again has to be
    // harmless; the templates below name their component types as strings.
    void SetUp() override { registerExposedClasses(); }
    // The image is written on the first request only. Later requests for the same name return the
    // same path, so two templates that both say "tex:one" store an identical texture path.
    std::string png(const std::string& name) {
        std::string path = (dir.path() / (name + ".png")).string();
        if (!std::filesystem::exists(path)) {
            PixelImage image = PixelImage::make(1, 1);
            image.set(0, 0, {200, 100, 50, 255});
            writePng(image, path);
        }
        return path;
    }
    // Each round copies the text between the previous match and this one, then the image path in
    // place of the match. For ["tex:a", "tex:b"] the first match is at 2 with length 5, so `at`
    // becomes 7; the second is at 11, so the four characters from 7 to 10 are copied before the
    // path of b.
    std::string withPaths(const std::string& json) {
        std::string out;
        std::size_t at = 0;
        for (const auto& m : test::Pattern("tex:([A-Za-z0-9-]+)").searchAll(json)) {
            out += json.substr(at, m.position - at) + png(m[1]);
            at = m.position + m.length;
        }
        // The tail after the last match. Without a match `at` is still 0, so the text comes back
        // unchanged.
        return out + json.substr(at);
    }
    // Returns the first root the template makes; at(0) throws if there is none. The object stays
    // in the engine after the call, so a test that builds in a loop and needs a fresh start
    // destroys it itself.
    SceneObject& build(const std::string& json) {
        return *ObjectTemplate::fromJson(withPaths(json), "ship.json")->instantiate(engine, nullptr).at(0);
    }
    // Replaces the scene's list. Each entry gets a direction texture as well as a colour one,
    // which lets a test tell the scene's own entries from those a template adds with colour only.
    void sceneHas(std::vector<std::string> textures) {
        engine.service<SceneGraphics>().settings.lightmaps.clear();
        for (auto& t : textures) engine.service<SceneGraphics>().settings.lightmaps.push_back({loadStoredTexture(png(t)), loadStoredTexture(png(t + "-dir")), nullptr});
    }
    // A null texture becomes an empty name instead of being skipped, so positions in the result
    // still match positions in the input. The stem drops folder and extension: ".../bake-0.png"
    // gives "bake-0".
    static std::vector<std::string> namesOf(const std::vector<std::shared_ptr<Texture2D>>& textures) {
        std::vector<std::string> out;
        for (const auto& t : textures) out.push_back(t ? std::filesystem::path(t->name).stem().string() : "");
        return out;
    }
    // Names come in list order, so a name's position here is the lightmapIndex a renderer needs to
    // show it.
    std::vector<std::string> sceneTextures() {
        std::vector<std::shared_ptr<Texture2D>> colours;
        for (const auto& l : engine.service<SceneGraphics>().settings.lightmaps) colours.push_back(l.lightmapColor);
        return namesOf(colours);
    }
    // Declared before the engine and so destroyed after it: the folder object outlives everything
    // that loaded textures from it.
    test::TempDir dir;
    Engine engine;
};

TEST_F(Lightmaps, SaveRecordsLightmappedMeshRenderersAndTheScenesTextures) {
    sceneHas({"bake-0", "bake-1"});
    // The ship's CPrefabLightmapData is stored without fields, so creation has no records to apply
    // and the scene still holds exactly the two textures when SaveLightmap runs.
    SceneObject& ship = build(Ship);
    auto* data = ship.getComponent<CPrefabLightmapData>();
    data->SaveLightmap();
    ASSERT_EQ(data->mRendererInfoList.size(), 2u) << "the flag has no lightmap; the cannon lies under an inactive object";
    // The object's own renderer is recorded ahead of those of its children.
    EXPECT_EQ(data->mRendererInfoList[0].renderer.get(), ship.getComponent<MeshRenderer>());
    EXPECT_EQ(data->mRendererInfoList[0].lightmapIndex, 0);
    EXPECT_EQ(data->mRendererInfoList[0].lightmapOffsetScale, (Vec4{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(data->mRendererInfoList[1].renderer.get(), ship.findChild("sail")->getComponent<MeshRenderer>());
    EXPECT_EQ(data->mRendererInfoList[1].lightmapOffsetScale, (Vec4{0.25f, 0.25f, 0.5f, 0}));
    EXPECT_EQ(namesOf(data->lightmapTexs), (std::vector<std::string>{"bake-0", "bake-1"}));
    // Comparing the pointers demands the same texture object, not a second one loaded from the
    // same path.
    EXPECT_EQ(data->lightmapTexs[0], engine.service<SceneGraphics>().settings.lightmaps[0].lightmapColor) << "the scene's own texture";
}

TEST_F(Lightmaps, SaveStopsAtARendererThatIsNotAMeshRenderer) {
    sceneHas({"new"});
    SceneObject& ship = build(Ship);
    auto* data = ship.getComponent<CPrefabLightmapData>();
    // A texture from an earlier save, put there to show that a failed save leaves the texture list
    // as it was.
    data->lightmapTexs = {loadStoredTexture(png("old"))};
    ship.findChild("flag")->addComponent<SkinnedMeshRenderer>();
    // The new renderer follows sail's own MeshRenderer, so hull and sail are already recorded when
    // the walk meets it. Those are the two records expected below.
    ship.findChild("sail")->addComponent<ParticleSystemRenderer>();
    try {
        data->SaveLightmap();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CPrefabLightmapData on ship: the ParticleSystemRenderer of sail is not a mesh renderer");
    }
    ASSERT_EQ(data->mRendererInfoList.size(), 2u) << "the records made before it stay";
    EXPECT_EQ(namesOf(data->lightmapTexs), std::vector<std::string>{"old"});
}

TEST_F(Lightmaps, CreatingAnObjectAppliesItsRecords) {
    struct Case {
        const char* name;
        const char* fields;
        std::vector<std::string> sceneAfter;
        // The index expected on the sail's renderer after creation; -1 stands for no lightmap.
        int sailIndex;
    };
    // A stored index counts within the template's own textures and is translated to the scene's
    // list. In the first case index 1 means b, which lands behind "before" and a, at 2. In the
    // second, index 1 means "before", which the scene already holds at 0, so only b is appended.
    // Without stored textures there is nothing to translate by, and 3 stays 3.
    const Case cases[] = {
        {"records and textures join the scene's list, the records pointing at their textures there",
         R"("lightmapTexs": ["tex:a", "tex:b"], "mRendererInfoList": [{"renderer": {"ref": "sail", "component": "MeshRenderer"},
            "lightmapIndex": 1, "lightmapOffsetScale": [0.5, 0.5, 0.25, 0.25]}])",
         {"before", "a", "b"}, 2},
        {"a texture the scene already shows keeps its entry",
         R"("lightmapTexs": ["tex:b", "tex:before"], "mRendererInfoList": [{"renderer": {"ref": "sail"},
            "lightmapIndex": 1, "lightmapOffsetScale": [0.5, 0.5, 0.25, 0.25]}])",
         {"before", "b"}, 0},
        {"records without textures leave the scene alone",
         R"("mRendererInfoList": [{"renderer": {"ref": "sail"}, "lightmapIndex": 3, "lightmapOffsetScale": [0.5, 0.5, 0.25, 0.25]}])",
         {"before"}, 3},
        {"an index past the recorded textures is no lightmap",
         R"("lightmapTexs": ["tex:a"], "mRendererInfoList": [{"renderer": {"ref": "sail"}, "lightmapIndex": 1,
            "lightmapOffsetScale": [0.5, 0.5, 0.25, 0.25]}])",
         {"before", "a"}, -1},
        {"no records: nothing is touched, whatever the textures", R"("lightmapTexs": ["tex:a", "tex:b"])", {"before"}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sceneHas({"before"});
        // Set anew for each case, because a case that adds textures leaves the mode at
        // NonDirectional and the next check would then pass without any change being made.
        engine.service<SceneGraphics>().settings.lightmapsMode = LightmapsMode::CombinedDirectional;
        // The record refers to the child by its id although the child is stored after the
        // component, so the reference has to resolve once the whole tree exists.
        SceneObject& boat = build(std::string(R"({"objects": [{"name": "boat", "components": [{"type": "CPrefabLightmapData",
            "fields": {)") + c.fields + R"(}}], "children": [{"name": "sail", "id": "sail", "components": [{"type": "MeshRenderer"}]}]}]})");
        EXPECT_EQ(sceneTextures(), c.sceneAfter);
        // The sail is stored without lightmap fields, so an index other than -1 can only come from
        // a record.
        auto* sail = boat.findChild("sail")->getComponent<MeshRenderer>();
        EXPECT_EQ(sail->lightmapIndex, c.sailIndex);
        // With start position 0, rfind can match only at the beginning, which makes this a prefix
        // test. The case without records is left out because nothing sets its scale and offset.
        if (std::string(c.name).rfind("no records", 0) != 0) {
            EXPECT_EQ(sail->lightmapScaleOffset(), (Vec4{0.5f, 0.5f, 0.25f, 0.25f}));
        }
        // More than one expected name means that the template added a texture, and only then is
        // the last entry an added one rather than the scene's own.
        if (c.sceneAfter.size() > 1) {
            EXPECT_EQ(engine.service<SceneGraphics>().settings.lightmapsMode, LightmapsMode::NonDirectional);
            const LightmapData& added = engine.service<SceneGraphics>().settings.lightmaps.back();
            EXPECT_TRUE(added.lightmapColor && !added.lightmapDir && !added.shadowMask) << "colour only";
            EXPECT_TRUE(engine.service<SceneGraphics>().settings.lightmaps[0].lightmapDir) << "the scene's own entry is kept whole";
        }
        // Otherwise this boat would still be in the engine when the next case builds another of
        // the same name.
        engine.destroyImmediate(boat);
    }
}

TEST_F(Lightmaps, EachTemplatesLightmapsGetIndicesOfTheirOwn) {
    // Every template made here stores index 0, so without translation all the renderers would
    // point at the scene's first lightmap.
    auto boat = [&](const char* name, const char* texture) {
        return std::string(R"({"objects": [{"name": ")") + name + R"(", "components": [{"type": "CPrefabLightmapData",
            "fields": {"lightmapTexs": ["tex:)" + texture + R"("], "mRendererInfoList": [{"renderer": {"ref": "r"}, "lightmapIndex": 0}]}}],
            "children": [{"name": "r", "id": "r", "components": [{"type": "MeshRenderer"}]}]}]})";
    };
    sceneHas({"scene"});
    SceneObject& wall = build(boat("wall", "one"));
    SceneObject& tower = build(boat("tower", "two"));
    // This shares its texture with the first template. The list becomes scene 0, one 1, two 2, and
    // this renderer is expected to reuse 1 instead of adding a fourth entry.
    SceneObject& again = build(boat("again", "one"));
    EXPECT_EQ(sceneTextures(), (std::vector<std::string>{"scene", "one", "two"})) << "one entry per texture";
    auto lightmapOf = [&](SceneObject& o) {
        int index = o.findChild("r")->getComponent<MeshRenderer>()->lightmapIndex;
        const auto& lightmaps = engine.service<SceneGraphics>().settings.lightmaps;
        EXPECT_TRUE(index >= 0 && index < static_cast<int>(lightmaps.size())) << index;
        // EXPECT_TRUE does not end the lambda, so the range is tested again before indexing.
        return index >= 0 && index < static_cast<int>(lightmaps.size()) ? namesOf({lightmaps[static_cast<std::size_t>(index)].lightmapColor})[0]
                                                                         : std::string("none");
    };
    // Looked up after all three objects exist, so a later template that moved or replaced earlier
    // entries would show here.
    EXPECT_EQ(lightmapOf(wall), "one") << "the first template's renderers keep theirs";
    EXPECT_EQ(lightmapOf(tower), "two");
    EXPECT_EQ(lightmapOf(again), "one");
}

TEST_F(Lightmaps, BadRecordsNameTheObject) {
    // Each pair is a record and a part of its error message. The last record points at an object
    // without a renderer too, yet the message expected is about the vector, so the malformed field
    // is reported ahead of the unresolved reference.
    const char* cases[][2] = {
        {R"({"renderer": {"ref": "nowhere"}})", "nowhere"},
        {R"({"renderer": {"ref": "plain"}})", "object plain has no component Renderer"},
        {R"({"lightmapIndex": 0})", "a lightmap record needs a renderer"},
        {R"({"renderer": {"ref": "plain"}, "lightmapOffsetScale": [1, 2]})", "expected [x, y, z, w]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::string json = std::string(R"({"objects": [{"name": "boat", "components": [{"type": "CPrefabLightmapData",
            "fields": {"mRendererInfoList": [)") + c[0] + R"(]}}], "children": [{"name": "plain", "id": "plain"}]}]})";
        try {
            build(json);
            // Unlike FAIL, this does not return from the test, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c[1]), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("boat"), std::string::npos) << e.what();
        }
    }
}

TEST_F(Lightmaps, ATextureThatIsNoImageFileNamesThePathAndTheObject) {
    std::string notImage = dir.write("notes.png", "not an image");
    // Real paths are used instead of "tex:" names, since png would create a valid image for any
    // name. One file exists with the wrong content, the other does not exist.
    for (const std::string& path : {notImage, (dir.path() / "absent.png").string()}) {
        SCOPED_TRACE(path);
        try {
            // There is no record list here, and still an error is expected: the textures are
            // loaded when the field is read, not only when records are applied.
            build(R"({"objects": [{"name": "boat", "components": [{"type": "CPrefabLightmapData", "fields": {"lightmapTexs": [")" + path +
                  R"("]}}]}]})");
            ADD_FAILURE() << "no error";
        } catch (const StoredObjectError& e) {
            EXPECT_NE(std::string(e.what()).find("texture " + path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("boat"), std::string::npos) << e.what();
        }
    }
}

TEST_F(Lightmaps, TheAuthoringCommandWritesTheRecordsIntoTheTemplate) {
    // The template lies in one folder, the textures in another, named from where the command runs.
    test::TempDir templates;
    std::string path = templates.write("ship.json", Ship);
    // The command runs as a separate process and needs the images on disk beforehand; nothing
    // earlier in this test writes them.
    png("bake-0");
    png("bake-1");
    // The shell changes into the image folder first, so the --lightmap arguments are relative to
    // that folder while the stored paths must be relative to the template's. A command that copied
    // its arguments unchanged would fail the checks below.
    std::string command = "cd " + dir.str() + " && " + tw::test::hostCommand() + " lightmaps save " + path +
                          " --lightmap bake-0.png --lightmap ./bake-1.png 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto doc = nlohmann::json::parse(readWholeFile(path));
    // CPrefabLightmapData is the second component of the ship, after its MeshRenderer.
    const auto& fields = doc["objects"][0]["components"][1]["fields"];
    ASSERT_EQ(fields["lightmapTexs"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        std::string stored = fields["lightmapTexs"][i].get<std::string>();
        SCOPED_TRACE(stored);
        EXPECT_TRUE(std::filesystem::path(stored).is_relative()) << "recorded relative to the template";
        // Compares the files themselves, so the spelling of the path is free. The check for a
        // relative path above matters because joining an absolute path would discard the
        // template's folder.
        EXPECT_TRUE(std::filesystem::equivalent(templates.path() / stored, png("bake-" + std::to_string(i))));
    }
    ASSERT_EQ(fields["mRendererInfoList"].size(), 2u);
    EXPECT_EQ(fields["mRendererInfoList"][1]["renderer"]["component"], "MeshRenderer");

    // Made later in another scene, from another folder, with its renderers' lighting lost: the
    // template brings it back, its textures joining the scene's.
    for (auto* node : {&doc["objects"][0], &doc["objects"][0]["children"][0]}) node->at("components")[0]["fields"] = nlohmann::json::object();
    writeFileAtomically(path, doc.dump(), false);
    sceneHas({"other"});
    // Loaded from the file rather than through build, so that the stored relative paths are
    // resolved from the template's folder.
    SceneObject& ship = *ObjectTemplate::fromFile(path)->instantiate(engine, nullptr).at(0);
    EXPECT_EQ(sceneTextures(), (std::vector<std::string>{"other", "bake-0", "bake-1"}));
    auto* sail = ship.findChild("sail")->getComponent<MeshRenderer>();
    // The scene's own texture holds 0, so recorded index 1 becomes 2 for the sail and recorded 0
    // becomes 1 for the hull.
    EXPECT_EQ(sail->lightmapIndex, 2);
    EXPECT_EQ(sail->lightmapScaleOffset(), (Vec4{0.25f, 0.25f, 0.5f, 0}));
    EXPECT_EQ(ship.getComponent<MeshRenderer>()->lightmapIndex, 1);

    // A template that does not load is refused and left as it was.
    std::string bad = templates.write("bad.json", R"({"objects": [{"name": "x", "components": [{"type": "Nope"}]}]})");
    EXPECT_THROW(saveTemplateLightmaps(bad, {}), StoredObjectError);
    // Compares the raw text, so even rewriting the same JSON in another layout would fail.
    EXPECT_EQ(readWholeFile(bad), R"({"objects": [{"name": "x", "components": [{"type": "Nope"}]}]})");
}

TEST_F(Lightmaps, TheShaderReloadingComponentsDoNothing) {
    SceneObject& o = build(R"({"objects": [{"name": "fx", "components": [{"type": "ParticleSystem"}, {"type": "ReloadingShader"},
        {"type": "CUIReloadingShader", "fields": {"ps": {"ref": "fx"}}}], "id": "fx"}]})");
    EXPECT_NE(o.getComponent<ReloadingShader>(), nullptr);
    // The reference names only an object, here the component's own; the field's type selects the
    // ParticleSystem on it.
    EXPECT_EQ(o.getComponent<CUIReloadingShader>()->ps.get(), o.getComponent<ParticleSystem>());
    // The test passes if a frame with these components raises nothing.
    engine.step(0.1);
}

}  // namespace
}  // namespace tw
