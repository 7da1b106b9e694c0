#pragma once
// Renderers: the components that draw an object. Each keeps its materials and its place in the
// scene's baked lighting: lightmapIndex into the scene's lightmaps (RenderSettings::lightmaps, -1
// for none) and the scale and offset at which the lightmap is sampled (uv2 * lightmapScale +
// lightmapOffset). MeshRenderer draws the mesh of the object's MeshFilter with each material in
// turn; SkinnedMeshRenderer stands for a skinned mesh (scene content names it; it draws nothing);
// ParticleSystemRenderer draws the quads of the object's ParticleSystem with its first material.
// They hold no GL objects: the scene renderer (SceneRenderer.h) draws what they describe.
// Main thread only.
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/graphics/RenderAssets.h"

namespace tw {

class Renderer : public SceneComponent {
public:
    static constexpr int NoLightmap = -1;
    std::vector<std::shared_ptr<Material>> materials;
    int lightmapIndex = NoLightmap;
    Vec2 lightmapScale{1, 1};
    Vec2 lightmapOffset{0, 0};

    std::shared_ptr<Material> material() const { return materials.empty() ? nullptr : materials.front(); }
    void setMaterial(std::shared_ptr<Material> m) {
        if (materials.empty())
            materials.push_back(std::move(m));
        else
            materials.front() = std::move(m);
    }
    // Scale x, scale y, offset x, offset y: the lightmap placement as four floats.
    Vec4 lightmapScaleOffset() const { return {lightmapScale.x, lightmapScale.y, lightmapOffset.x, lightmapOffset.y}; }
    void setLightmapScaleOffset(Vec4 v) {
        lightmapScale = {v.x, v.y};
        lightmapOffset = {v.z, v.w};
    }
    // The kind's name, for messages.
    virtual const char* kindName() const { return "Renderer"; }
};

class MeshRenderer : public Renderer {
public:
    const char* kindName() const override { return "MeshRenderer"; }
};

class SkinnedMeshRenderer : public Renderer {
public:
    const char* kindName() const override { return "SkinnedMeshRenderer"; }
};

class ParticleSystemRenderer : public Renderer {
public:
    const char* kindName() const override { return "ParticleSystemRenderer"; }
};

}  // namespace tw
