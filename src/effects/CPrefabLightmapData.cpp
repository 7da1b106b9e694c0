/*
 * Copies baked lighting from a scene into records and from those records onto objects made later.
 * SaveLightmap fills two lists that belong together: a record's index counts into the textures of
 * the same save, not into the list of whichever scene the object appears in. LoadLightmap
 * therefore builds a table from saved to current index and passes each record through it. It runs
 * from Awake and may run again, since textures it installed earlier are found instead of being
 * added twice.
 */
#include "effects/CPrefabLightmapData.h"

#include <algorithm>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace tw {
namespace {

// The renderers of `object` and of its active descendants, depth first, in component order.
void collectRenderers(const SceneObject& object, std::vector<Renderer*>& out) {
    for (const auto& c : object.components())
        if (auto* r = dynamic_cast<Renderer*>(c.get()); r && r->isAlive()) out.push_back(r);
    // The activity test covers children only: the starting object is collected even when inactive,
    // while an inactive child hides its whole subtree.
    for (const auto& child : object.children())
        if (child->activeSelf()) collectRenderers(*child, out);
}

}  // namespace

void CPrefabLightmapData::SaveLightmap() {
    mRendererInfoList = {};
    std::vector<Renderer*> renderers;
    collectRenderers(sceneObject(), renderers);
    for (Renderer* r : renderers) {
        if (!dynamic_cast<MeshRenderer*>(r))
            throw std::runtime_error("CPrefabLightmapData on " + sceneObject().name() + ": the " + r->kindName() + " of " +
                                     r->sceneObject().name() + " is not a mesh renderer");
        // Tested after the kind, so a renderer of another kind raises even when it has no
        // lightmap.
        if (r->lightmapIndex == Renderer::NoLightmap) continue;
        mRendererInfoList.push_back({Ref<Renderer>(r), r->lightmapIndex, r->lightmapScaleOffset()});
    }
    const auto& lightmaps = engine().service<SceneGraphics>().settings.lightmaps;
    std::vector<std::shared_ptr<Texture2D>> textures(lightmaps.size());
    for (std::size_t i = 0; i < lightmaps.size(); ++i) textures[i] = lightmaps[i].lightmapColor;
    lightmapTexs = std::move(textures);
}

void CPrefabLightmapData::LoadLightmap() {
    if (mRendererInfoList.empty()) return;
    // Each recorded texture's index in the scene's list: the entry already showing it, else a new
    // entry at the end. The scene's own lightmaps and other templates' keep their indices.
    RenderSettings& settings = engine().service<SceneGraphics>().settings;
    std::vector<int> sceneIndex;
    for (const auto& texture : lightmapTexs) {
        auto& lightmaps = settings.lightmaps;
        // Textures match by identity, not content. With scene textures A, B and recorded B, C the
        // table becomes 1, 2, so a recorded index 1 turns into 2.
        auto same = std::find_if(lightmaps.begin(), lightmaps.end(), [&](const LightmapData& l) { return l.lightmapColor == texture; });
        if (same == lightmaps.end()) {
            lightmaps.push_back({texture, nullptr, nullptr});
            // push_back may have moved the list, so the old iterator cannot be used any more.
            same = lightmaps.end() - 1;
        }
        sceneIndex.push_back(static_cast<int>(same - lightmaps.begin()));
    }
    if (!lightmapTexs.empty()) settings.lightmapsMode = LightmapsMode::NonDirectional;
    for (const RendererInfo& info : mRendererInfoList) {
        Renderer* r = info.renderer.get();
        if (!r) {
            Log::error("CPrefabLightmapData on " + sceneObject().name() + ": a recorded renderer no longer exists");
            continue;
        }
        int index = info.lightmapIndex;
        if (!sceneIndex.empty()) {
            if (index >= 0 && index < static_cast<int>(sceneIndex.size())) {
                index = sceneIndex[static_cast<std::size_t>(index)];
            } else {
                Log::error("CPrefabLightmapData on " + sceneObject().name() + ": lightmap index " + std::to_string(index) + " of " +
                           r->sceneObject().name() + " is not one of the " + std::to_string(sceneIndex.size()) +
                           " recorded textures");
                index = Renderer::NoLightmap;
            }
        }
        r->lightmapIndex = index;
        r->setLightmapScaleOffset(info.lightmapOffsetScale);
    }
}

}  // namespace tw
