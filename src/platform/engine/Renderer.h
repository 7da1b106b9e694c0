#pragma once
// Renderers: the components that draw an object (a renderer draws them once the GPU side is
// present). Each keeps its material and its place in the scene's baked lighting: lightmapIndex
// into the scene's lightmap list (-1: none) and lightmapScaleOffset (scale x, scale y, offset x,
// offset y within that lightmap). MeshRenderer draws the mesh of the object's MeshFilter;
// SkinnedMeshRenderer a skinned mesh; ParticleSystemRenderer the quads of the object's particle
// system.
// LightmapSettings: the scene's lightmaps (one entry per index, each naming its colour texture
// and optionally a directional and a shadow-mask texture) and their mode; the engine owns it.
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class Renderer : public SceneComponent {
public:
    static constexpr int NoLightmap = -1;
    std::string material;
    int lightmapIndex = NoLightmap;
    Vec4 lightmapScaleOffset{1, 1, 0, 0};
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

struct LightmapData {
    std::string lightmapColor;  // texture names; empty for none
    std::string lightmapDir;
    std::string shadowMask;
    friend bool operator==(const LightmapData&, const LightmapData&) = default;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };

struct LightmapSettings {
    std::vector<LightmapData> lightmaps;
    LightmapsMode lightmapsMode = LightmapsMode::NonDirectional;
};

}  // namespace tw
