#pragma once
// Light: a light source the scene renderer's lit shader ("Standard") shades meshes with. A
// directional light shines along its object's +z from infinitely far; a point light shines from its
// object's position out to `range`, fading to nothing there; a spot light is a point light limited
// to a cone of `spotAngle` degrees (the whole opening) around its object's +z. `color` times
// `intensity` is what it adds to a surface facing it. The renderer picks the lights of each drawn
// object (LitObjectLights) and keeps the ambient colour of RenderSettings under them.
// It holds no GL objects. Main thread only.
#include <array>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class Engine;

// Values as game engines number them, so scripts and scene files can pass the same numbers.
enum class LightType { Spot = 0, Directional = 1, Point = 2 };

class Light : public SceneComponent {
public:
    LightType type = LightType::Point;
    Color color{1, 1, 1, 1};
    float intensity = 1;
    float range = 10;      // point and spot lights: the distance where they fade out
    float spotAngle = 30;  // spot lights: the cone's whole opening, in degrees
    // Bit i set: objects on layer i are lit by it.
    int cullingMask = -1;
};

// A light as the renderer uses it: in world space, its colour already times its intensity.
struct WorldLight {
    LightType type = LightType::Point;
    Vec3 position;
    Vec3 direction{0, 0, 1};  // where it shines (directional and spot)
    Vec3 color;
    float range = 10;
    float spotAngle = 30;
    int cullingMask = -1;
    // What it brings to a point at `p`, ignoring the surface's facing: its brightness times its
    // fall-off (0 beyond its range), the measure by which an object's lights are chosen.
    float strengthAt(Vec3 p) const;
};

// The enabled lights on active objects, in hierarchy order.
std::vector<WorldLight> sceneLights(const Engine& engine);

// The lights an object is shaded by: at most MaxLights, directional ones first (brightest first),
// then the others that reach `position`, strongest there first; only lights whose culling mask holds
// `layer`. Indices into the scene's lights.
struct LitObjectLights {
    static constexpr int MaxLights = 4;
    std::array<int, MaxLights> index{-1, -1, -1, -1};
    int count = 0;
    friend bool operator==(const LitObjectLights&, const LitObjectLights&) = default;
};
LitObjectLights chooseLights(const std::vector<WorldLight>& lights, Vec3 position, int layer = 0);

}  // namespace tw
