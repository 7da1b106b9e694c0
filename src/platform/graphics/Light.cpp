/*
 * Gathers the scene's lights as plain world-space values and picks the few that shade a given
 * object. sceneLights makes the list, and chooseLights ranks it by strengthAt for one position and
 * layer. The choice holds indices into that same list, so it is meaningful only while the list
 * keeps its order.
 */
#include "platform/graphics/Light.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/engine/Engine.h"

namespace tw {
namespace {

// The largest channel counts, so a pure red light ranks level with a white one.
float brightness(Vec3 c) { return std::max({c.x, c.y, c.z}); }

void findLights(const SceneObject& o, std::vector<WorldLight>& out) {
    if (!o.activeInHierarchy()) return;
    for (const auto& c : o.components()) {
        auto* light = dynamic_cast<const Light*>(c.get());
        if (!light || !light->isAlive() || !light->enabled()) continue;
        WorldLight w;
        w.type = light->type;
        w.position = o.position();
        Vec3 d = o.rotation().rotate({0, 0, 1});
        float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Brought to length 1; a rotation that yields a zero vector falls back to +z instead of
        // dividing by zero.
        w.direction = length > 0 ? Vec3{d.x / length, d.y / length, d.z / length} : Vec3{0, 0, 1};
        // A negative intensity counts as 0, which makes the colour black and the strength 0, so
        // chooseLights leaves the light out.
        float k = std::max(0.0f, light->intensity);
        w.color = {light->color.r * k, light->color.g * k, light->color.b * k};
        w.range = std::max(0.0f, light->range);
        w.spotAngle = std::clamp(light->spotAngle, 0.0f, 179.0f);
        w.cullingMask = light->cullingMask;
        out.push_back(w);
    }
    for (const auto& child : o.children()) findLights(*child, out);
}

}  // namespace

// Spot lights are measured like point lights: the cone is not looked at, so a spot light can be
// chosen for a point outside it.
float WorldLight::strengthAt(Vec3 p) const {
    if (type == LightType::Directional) return brightness(color);
    Vec3 d{p.x - position.x, p.y - position.y, p.z - position.z};
    float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(range > 0) || distance >= range) return 0;
    // The shader's fall-off: (1 - (d / range)^2)^2, full at the light, none at its range.
    float t = distance / range;
    // Halfway out, t = 0.5 gives 0.75 * 0.75 = 0.5625 of the brightness.
    float falloff = (1 - t * t) * (1 - t * t);
    return brightness(color) * falloff;
}

std::vector<WorldLight> sceneLights(const Engine& engine) {
    std::vector<WorldLight> lights;
    for (const auto& root : engine.roots()) findLights(*root, lights);
    return lights;
}

LitObjectLights chooseLights(const std::vector<WorldLight>& lights, Vec3 position, int layer) {
    struct Candidate {
        bool directional;
        float strength;
        int index;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(lights.size());
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // The unsigned cast keeps the sign bit of a mask such as -1 out of the shift, and & 31
        // keeps the shift within 32 bits, so layer 32 tests bit 0.
        if (!((static_cast<std::uint32_t>(lights[i].cullingMask) >> (layer & 31)) & 1u)) continue;
        float s = lights[i].strengthAt(position);
        if (s > 0) candidates.push_back({lights[i].type == LightType::Directional, s, static_cast<int>(i)});
    }
    // Directional lights first, then by strength; equal ones keep the hierarchy's order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        // Kind outranks strength: a directional light of 0.2 comes before a point light of 3, and
        // four directional ones leave no room for others.
        if (a.directional != b.directional) return a.directional;
        return a.strength > b.strength;
    });
    LitObjectLights chosen;
    for (const Candidate& c : candidates) {
        // With fewer candidates than places, the remaining indices stay -1 and count tells how
        // many are valid.
        if (chosen.count == LitObjectLights::MaxLights) break;
        chosen.index[static_cast<std::size_t>(chosen.count++)] = c.index;
    }
    return chosen;
}

}  // namespace tw
