/*
 * Builds a template in a scratch engine, lets its lightmap components collect their records, and
 * carries those back into the template's own JSON. Two views of one file are held side by side,
 * the live objects and the parsed document, tied together by a map from object to node. The
 * document is what gets edited and written, so entries the tool doesn't touch keep their values.
 * The file is replaced as the last step, after the new text has been loaded as a template once
 * more.
 */
#include "app/LightmapTool.h"

#include <filesystem>
#include <map>
#include <set>

#include "platform/engine/Json.h"

#include "app/ExposedClasses.h"
#include "effects/CPrefabLightmapData.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/graphics/RenderStoredValues.h"

namespace tw {
namespace {

using json = nlohmann::json;

// Pairs each built object with its description in `objects` (built in the same order).
void pairObjects(json& objects, const std::vector<SceneObject*>& built, std::map<const SceneObject*, json*>& out) {
    // Matching goes by position alone, so both trees must list objects and children in the same
    // order. The map stores addresses of array elements: adding a member to a node later is fine,
    // but growing or shrinking an array of objects would leave the addresses dangling.
    for (std::size_t i = 0; i < built.size() && i < objects.size(); ++i) {
        json& node = objects[i];
        out[built[i]] = &node;
        // Indexing a missing "children" would insert a null member into the document, and that
        // would end up in the written file.
        if (!node.contains("children")) continue;
        std::vector<SceneObject*> children;
        for (const auto& c : built[i]->children()) children.push_back(c.get());
        pairObjects(node["children"], children, out);
    }
}

// `path` (absolute, or relative to the working directory) as the template names it: relative to
// the template's folder, so that the template and its textures can move together.
std::string besideTemplate(const std::string& path, const std::string& templatePath) {
    auto file = std::filesystem::absolute(path).lexically_normal();
    auto folder = std::filesystem::absolute(templatePath).lexically_normal().parent_path();
    // For a template /a/t/x.json the texture /a/img/l.png becomes ../img/l.png. The result is
    // empty when no relative path exists, as between two Windows drives, and then the absolute
    // path is kept.
    auto relative = file.lexically_relative(folder);
    return relative.empty() ? file.generic_string() : relative.generic_string();
}

// Covers the whole tree, so that an id made up later can't match one that any object already has.
void collectIds(const json& objects, std::set<std::string>& ids) {
    for (const json& o : objects) {
        if (o.contains("id") && o["id"].is_string()) ids.insert(o["id"].get<std::string>());
        if (o.contains("children")) collectIds(o["children"], ids);
    }
}

}  // namespace

LightmapSaveResult saveTemplateLightmaps(const std::string& templatePath, const std::vector<std::string>& lightmapTextures) {
    registerExposedClasses();
    const std::string text = readWholeFile(templatePath);
    auto stored = ObjectTemplate::fromFile(templatePath);
    json doc = json::parse(text);

    Engine engine;
    // Textures are appended in the order given, so the first argument gets index 0.
    for (const std::string& t : lightmapTextures) engine.service<SceneGraphics>().settings.lightmaps.push_back({loadStoredTexture(t), nullptr, nullptr});
    std::vector<SceneObject*> roots = stored->instantiate(engine, nullptr);
    std::map<const SceneObject*, json*> nodes;
    pairObjects(doc["objects"], roots, nodes);
    std::set<std::string> ids;
    collectIds(doc["objects"], ids);
    // Returns the object's id, giving it one first if it has none. The search starts at one more
    // than the number of known ids and skips those taken: with "a" and "lightmapped-3" known it
    // tries 3, then settles on "lightmapped-4". A renderer outside the paired objects makes at()
    // throw, before anything is written.
    auto idOf = [&](const SceneObject& object) {
        json& node = *nodes.at(&object);
        if (node.contains("id")) return node["id"].get<std::string>();
        std::string id;
        for (int n = static_cast<int>(ids.size()) + 1; id.empty() || ids.count(id); ++n) id = "lightmapped-" + std::to_string(n);
        ids.insert(id);
        node["id"] = id;
        return id;
    };

    LightmapSaveResult result;
    for (const auto& [object, node] : nodes) {
        auto* data = object->getComponent<CPrefabLightmapData>();
        if (!data) continue;
        data->SaveLightmap();
        json records = json::array();
        for (const RendererInfo& info : data->mRendererInfoList) {
            const Vec4& v = info.lightmapOffsetScale;
            records.push_back({{"renderer", {{"ref", idOf(info.renderer->sceneObject())}, {"component", info.renderer->kindName()}}},
                               {"lightmapIndex", info.lightmapIndex},
                               {"lightmapOffsetScale", {v.x, v.y, v.z, v.w}}});
        }
        // The first entry of this type takes the records, and the break leaves later ones as they
        // were.
        for (json& component : (*node)["components"]) {
            if (component.value("type", "") != "CPrefabLightmapData") continue;
            json& fields = component["fields"];
            // A component stored without fields gives null here, which is turned into an object
            // before members are added.
            if (!fields.is_object()) fields = json::object();
            json textures = json::array();
            // An empty slot is written as null rather than skipped, so the textures after it keep
            // their index.
            for (const auto& t : data->lightmapTexs) textures.push_back(t ? json(besideTemplate(t->name, templatePath)) : json());
            fields["lightmapTexs"] = textures;
            fields["mRendererInfoList"] = records;
            break;
        }
        ++result.components;
        result.renderers += static_cast<int>(records.size());
    }
    // The written template must load as it is stored.
    std::string written = doc.dump(2) + "\n";
    ObjectTemplate::fromJson(written, templatePath);
    writeFileAtomically(templatePath, written, false);
    return result;
}

}  // namespace tw
