#pragma once
// The mesh a UI graphic or a text layout draws: vertices in a plane (position, colour, texture
// coordinate) and triangles as indices, quads as two triangles. A plain value type.
#include <vector>

#include "platform/engine/Math.h"

namespace tw {

struct UiVertex {
    Vec2 position;
    Color color;
    Vec2 uv;
};

struct UiMesh {
    std::vector<UiVertex> vertices;
    std::vector<int> indices;
    void clear() {
        vertices.clear();
        indices.clear();
    }
    // Adds a quad from corner `min` to `max` with one colour.
    void addQuad(Vec2 min, Vec2 max, Color color, Vec2 uvMin = {0, 0}, Vec2 uvMax = {1, 1});
};

}  // namespace tw
