#include "effects/CPrefabLightmapData.h"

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
    for (const RendererInfo& info : mRendererInfoList) {
        Renderer* r = info.renderer.get();
        if (!r) {
            Log::error("CPrefabLightmapData on " + sceneObject().name() + ": a recorded renderer no longer exists");
            continue;
        }
        r->lightmapIndex = info.lightmapIndex;
        r->setLightmapScaleOffset(info.lightmapOffsetScale);
    }
    if (lightmapTexs.empty()) return;
    std::vector<LightmapData> lightmaps;
    for (const auto& texture : lightmapTexs) lightmaps.push_back({texture, nullptr, nullptr});
    RenderSettings& settings = engine().service<SceneGraphics>().settings;
    settings.lightmapsMode = LightmapsMode::NonDirectional;
    settings.lightmaps = std::move(lightmaps);
}

}  // namespace tw
