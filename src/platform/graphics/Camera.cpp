/*
 * Builds the matrices that carry a point from an object to the world, to a camera and into GL's
 * clip space, and finds the cameras to draw. They chain as projection * worldToCamera *
 * localToWorld, the rightmost applied first. Placements and camera lists are worked out anew at
 * each call, so they follow the scene's present state and cost a walk through it.
 */
#include "platform/graphics/Camera.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {

// The first three columns are the scaled axes after rotation and the fourth is the translation, so
// a point is scaled, then rotated, then moved. With scale 2, no rotation and t.x = 5, a point at x
// 1 lands at 7.
Mat4 Mat4::translateRotateScale(Vec3 t, Quat r, Vec3 s) {
    Vec3 x = r.rotate({s.x, 0, 0}), y = r.rotate({0, s.y, 0}), z = r.rotate({0, 0, s.z});
    Mat4 out;
    float v[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, t.x, t.y, t.z, 1};
    std::copy(v, v + 16, out.m);
    return out;
}

// The product applies b first, then a. Each element is row r of a times column c of b.
Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[k * 4 + r] * b.m[c * 4 + k];
            out.m[c * 4 + r] = s;
        }
    return out;
}

Vec3 Mat4::transformPoint(Vec3 p) const {
    float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    // Placement matrices give w = 1, so the divide matters for projections. A w of 0 would divide
    // by zero, and the undivided values are returned instead.
    return w != 0 ? Vec3{x / w, y / w, z / w} : Vec3{x, y, z};
}

Mat4 Mat4::inverse() const {
    // Cofactor expansion.
    const float* a = m;
    // Holds the cofactors already transposed, so dividing by the determinant is all that remains.
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The determinant is the matrix's first column times the first row of inv, which reuses
    // cofactors already computed.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    Mat4 out;
    // A matrix flattened by a zero scale has determinant 0 and gives the identity. The limit is
    // absolute, so very small scales fall under it too: 1e-7 on each axis gives 1e-21.
    if (std::abs(det) < 1e-20f) return out;
    for (int i = 0; i < 16; ++i) out.m[i] = inv[i] / det;
    return out;
}

// The parent's matrix stands on the left, so the object's own placement applies first, and the
// recursion ends at the root. A child at x 1 under an unrotated parent at x 10 with scale 2 is at
// 10 + 2 * 1 = 12.
Mat4 localToWorld(const SceneObject& object) {
    Mat4 local = Mat4::translateRotateScale(object.localPosition, object.localRotation, object.localScale);
    return object.parent() ? localToWorld(*object.parent()) * local : local;
}

// Inverts the camera's world placement: an unrotated camera at z -10 sees the world's origin at z
// 10, in front of it.
Mat4 Camera::worldToCamera() const {
    // The camera's own scale does not shape its view.
    const SceneObject& o = sceneObject();
    return Mat4::translateRotateScale(o.position(), o.rotation(), {1, 1, 1}).inverse();
}

Mat4 Camera::projection(float aspect) const {
    // Camera space looks along +z; GL's clip space along -z, hence the signs of the z row.
    Mat4 p;
    float n = nearClipPlane, f = farClipPlane;
    // Keeps f - n from being zero or negative in the divisions below. Written as a negation, the
    // test also catches NaN, as does the one for aspect.
    if (!(f > n)) f = n + 1;
    if (!(aspect > 0)) aspect = 1;
    std::fill(p.m, p.m + 16, 0.0f);
    if (orthographic) {
        // Stands in for a zero size, which would divide by zero. With size 5 and aspect 2, the
        // view reaches 5 units up and 10 sideways from its centre.
        float size = orthographicSize != 0 ? orthographicSize : 1;
        p.m[0] = 1 / (size * aspect);
        p.m[5] = 1 / size;
        // Maps the near plane to -1 and the far plane to 1: with n = 1 and f = 3, z' = z - 2.
        p.m[10] = 2 / (f - n);
        p.m[14] = -(f + n) / (f - n);
        p.m[15] = 1;
    } else {
        // Dividing by 360 rather than 180 takes half the angle in radians: 90 degrees gives tan 45
        // and t = 1. The clamp keeps the tangent away from 0 and from its pole at 180 degrees.
        float t = 1 / std::tan(std::clamp(fieldOfView, 1e-3f, 179.0f) * static_cast<float>(M_PI) / 360.0f);
        p.m[0] = t / aspect;
        p.m[5] = t;
        p.m[10] = (f + n) / (f - n);
        p.m[14] = -2 * f * n / (f - n);
        // Puts the camera-space z into w, so the divide shrinks what is farther away. With n = 1
        // and f = 3, clip z is 2z - 3: z 1 gives -1 / 1 = -1 and z 3 gives 3 / 3 = 1.
        p.m[11] = 1;
    }
    return p;
}

void Camera::Render() {
    RenderBackend* backend = engine().service<SceneGraphics>().backend;
    if (!backend) throw std::runtime_error("Camera.Render: no renderer is drawing this engine's frames");
    backend->renderCamera(*this);
}

namespace {
// An inactive object ends the walk for its whole branch. Parents come before their children, which
// is the order allCameras keeps between equal depths.
void findCameras(const SceneObject& o, std::vector<Camera*>& out) {
    if (!o.activeInHierarchy()) return;
    for (const auto& c : o.components())
        if (auto* cam = dynamic_cast<Camera*>(c.get()); cam && cam->isAlive() && cam->enabled()) out.push_back(cam);
    for (const auto& child : o.children()) findCameras(*child, out);
}
}  // namespace

std::vector<Camera*> Camera::allCameras(const Engine& engine) {
    std::vector<Camera*> cameras;
    for (const auto& root : engine.roots()) findCameras(*root, cameras);
    // Must stay a stable sort: a plain one could swap cameras of equal depth and so change which
    // is drawn on top.
    std::stable_sort(cameras.begin(), cameras.end(), [](Camera* a, Camera* b) { return a->depth < b->depth; });
    return cameras;
}

// The list is in increasing depth, so its front is the answer. Without a current engine there is
// no scene to search, and the result is nullptr, as with no enabled camera.
Camera* Camera::main() {
    if (!Engine::hasCurrent()) return nullptr;
    auto cameras = allCameras(Engine::current());
    return cameras.empty() ? nullptr : cameras.front();
}

}  // namespace tw
