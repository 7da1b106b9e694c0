#pragma once
// Scene drawing components: Camera (how and what a view of the scene draws; the renderers it draws
// are in Renderer.h), with Mat4, the 4x4 matrices that place them. Space is left-handed as in game
// engines: x right, y up, a camera looks along its +z. The renderer (SceneRenderer.h) draws what these describe; they hold no GL objects.
// Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/graphics/RenderAssets.h"
#include "platform/graphics/Renderer.h"

namespace tw {

class Engine;
class SceneObject;

// Column-major, as GL takes them: m[column * 4 + row].
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    static Mat4 translateRotateScale(Vec3 t, Quat r, Vec3 s);
    friend Mat4 operator*(const Mat4& a, const Mat4& b);
    Vec3 transformPoint(Vec3 p) const;  // with the divide by w
    // The inverse of a matrix that has one; the identity otherwise.
    Mat4 inverse() const;
};

// An object's placement in the world: its parents' translations, rotations and scales composed.
Mat4 localToWorld(const SceneObject& object);

// Values as game engines number them, so scripts and scene files can pass the same numbers.
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public SceneComponent {
public:
    CameraClearFlags clearFlags = CameraClearFlags::SolidColor;
    Color backgroundColor{0.19f, 0.30f, 0.47f, 0.0f};
    bool orthographic = false;
    float orthographicSize = 5;  // half the view's height in world units
    float fieldOfView = 60;      // vertical, in degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    // Bit i set: objects on layer i are drawn (and canvases drawn by this camera).
    int cullingMask = -1;
    // Cameras draw in increasing depth; a later one draws over an earlier one's picture.
    float depth = 0;
    // Where the camera draws; empty: into the frame.
    std::shared_ptr<RenderTexture> targetTexture;

    bool drawsLayer(int layer) const { return (static_cast<std::uint32_t>(cullingMask) >> (layer & 31)) & 1u; }
    Mat4 worldToCamera() const;
    // The projection into GL's clip space for a view of `aspect` = width / height.
    Mat4 projection(float aspect) const;
    // Draws the camera now, through the renderer drawing the engine's frames. Throws
    // std::runtime_error when no renderer is running.
    void Render();
    // The enabled camera of lowest depth on an active object, or nullptr.
    static Camera* main();
    // The enabled cameras on active objects of `engine`'s scene, by depth, then hierarchy order.
    static std::vector<Camera*> allCameras(const Engine& engine);
};

}  // namespace tw
