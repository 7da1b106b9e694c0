#pragma once
// Mesh: a triangle mesh as plain arrays, the form a renderer uploads and a mesh collider reads:
// vertex positions, normals and two texture coordinate sets (uv, and uv2 which also serves as the
// lightmap coordinates), and `triangles`, three vertex indices per triangle. Normals, uv and uv2
// are either empty or one per vertex. MeshFilter is the component that holds an object's mesh;
// scene files author its arrays. Both are values: the filter owns its copy of the mesh.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/Math.h"

namespace tw {

struct Mesh {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uv;
    std::vector<Vec2> uv2;
    std::vector<int> triangles;

    int triangleCount() const { return static_cast<int>(triangles.size() / 3); }
    // Throws std::invalid_argument when the arrays do not fit together (a triangle index out of
    // range, a triangle list not a multiple of three, a per-vertex array of another length).
    void validate() const {
        const std::size_t n = positions.size();
        if (triangles.size() % 3 != 0)
            throw std::invalid_argument("mesh: " + std::to_string(triangles.size()) + " triangle indices are not a multiple of 3");
        for (int i : triangles)
            if (i < 0 || static_cast<std::size_t>(i) >= n)
                throw std::invalid_argument("mesh: triangle index " + std::to_string(i) + " is outside the " +
                                            std::to_string(n) + " vertices");
        auto check = [n](std::size_t size, const char* what) {
            if (size != 0 && size != n)
                throw std::invalid_argument(std::string("mesh: ") + what + " has " + std::to_string(size) + " entries for " +
                                            std::to_string(n) + " vertices");
        };
        check(normals.size(), "normals");
        check(uv.size(), "uv");
        check(uv2.size(), "uv2");
    }
};

class MeshFilter : public SceneComponent {
public:
    const Mesh& mesh() const { return mesh_; }
    // Validates and replaces the mesh; bumps version() so that colliders rebuild.
    void setMesh(Mesh mesh) {
        mesh.validate();
        mesh_ = std::move(mesh);
        ++version_;
    }
    std::uint64_t version() const { return version_; }

    // Per-array setters for scene files and scripts (validated when the mesh is next used).
    void setPositions(std::vector<Vec3> v) { edit([&](Mesh& m) { m.positions = std::move(v); }); }
    void setNormals(std::vector<Vec3> v) { edit([&](Mesh& m) { m.normals = std::move(v); }); }
    void setUv(std::vector<Vec2> v) { edit([&](Mesh& m) { m.uv = std::move(v); }); }
    void setUv2(std::vector<Vec2> v) { edit([&](Mesh& m) { m.uv2 = std::move(v); }); }
    void setTriangles(std::vector<int> v) { edit([&](Mesh& m) { m.triangles = std::move(v); }); }

private:
    template <class F>
    void edit(F f) {
        f(mesh_);
        ++version_;
    }
    Mesh mesh_;
    std::uint64_t version_ = 0;
};

}  // namespace tw
