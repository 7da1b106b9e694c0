/*
 * ModifyMesh measures the mesh's extent along one axis and then colours each vertex by its place
 * in that extent. settingsKey condenses the settings that affect the result into one hash, so a
 * new setting must be added there too.
 */
#include "ui/UIGradient.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tw {
namespace {

// Snaps to the nearest of 256 levels: 0.5 becomes 128 / 255, about 0.502.
float eightBit(float channel) { return std::round(clamp01(channel) * 255.0f) / 255.0f; }

}  // namespace

std::size_t UIGradient::settingsKey() const {
    std::size_t h = std::hash<int>{}(static_cast<int>(GradientType)) * 1000003u ^ std::hash<float>{}(Offset);
    for (const GradientKey& k : gradient.keys())
        for (float f : {k.time, k.color.r, k.color.g, k.color.b, k.color.a}) h = h * 1000003u ^ std::hash<float>{}(f);
    return h;
}

void UIGradient::ModifyMesh(UiMesh& mesh) {
    if (!isActiveAndEnabled() || mesh.vertices.empty()) return;
    // The triangle vertex stream: every corner of every triangle, through the index list.
    vertexList.clear();
    if (mesh.indices.empty()) {
        vertexList = mesh.vertices;
    } else {
        // Only vertices used by a triangle set the extent; indexes out of range are skipped.
        for (int i : mesh.indices)
            if (i >= 0 && static_cast<std::size_t>(i) < mesh.vertices.size()) vertexList.push_back(mesh.vertices[static_cast<std::size_t>(i)]);
    }
    if (vertexList.empty()) return;
    const bool horizontal = GradientType == Type::Horizontal;
    auto coordinate = [horizontal](const UiVertex& v) { return horizontal ? v.position.x : v.position.y; };
    float smallest = coordinate(vertexList.front()), largest = smallest;
    for (const UiVertex& v : vertexList) {
        smallest = std::min(smallest, coordinate(v));
        largest = std::max(largest, coordinate(v));
    }
    const float range = largest - smallest;
    for (UiVertex& v : mesh.vertices) {
        // With y from 10 to 30 and Offset 0.25, a vertex at y = 20 gets 0.5 - 0.25 = 0.25. A zero
        // range would divide by zero, so it counts as 0.
        float t = (range > 0 ? (coordinate(v) - smallest) / range : 0.0f) - Offset;
        Color c = gradient.evaluate(t);
        v.color = {eightBit(c.r), eightBit(c.g), eightBit(c.b), eightBit(c.a)};
    }
}

}  // namespace tw
