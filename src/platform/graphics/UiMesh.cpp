/*
 * Appends quads to a mesh as four corner vertices and two triangles.
 */
#include "platform/graphics/UiMesh.h"

namespace tw {

void UiMesh::addQuad(Vec2 min, Vec2 max, Color c, Vec2 uvMin, Vec2 uvMax) {
    // Indices continue after the vertices already present: a second quad gets 4, 5, 6, 6, 7, 4.
    int base = static_cast<int>(vertices.size());
    vertices.push_back({min, c, uvMin});
    vertices.push_back({{min.x, max.y}, c, {uvMin.x, uvMax.y}});
    vertices.push_back({max, c, uvMax});
    vertices.push_back({{max.x, min.y}, c, {uvMax.x, uvMin.y}});
    for (int i : {0, 1, 2, 2, 3, 0}) indices.push_back(base + i);
}

}  // namespace tw
