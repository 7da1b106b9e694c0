#pragma once
// SceneRenderer: draws the engine's frames. A frame is every enabled camera in depth order, each
// into its target texture or the frame (clearing with its background colour, the scene's sky box
// or depth only; then the sky box when it clears with it; then the mesh renderers and particle
// system renderers on the layers of its culling mask; then the canvases it draws), and finally the
// overlay canvases over the frame. A particle system draws as one camera-facing textured quad per
// particle, tinted by its colour, with its renderer's first material; without one, with a material
// of the system's `material` shader (default "Particles/Alpha Blended") and its `texture` (a
// TextureLibrary name) as the main texture.
// When no camera draws into the frame, the frame is cleared to opaque black first.
// Mesh renderers whose meshes are equal and whose material and lightmap placement are the same are
// drawn in one instanced call (opaque ones wherever they lie in the hierarchy, blended ones when
// they follow each other), with shaders that take their transform as `uniform mat4 uMVP` (and the
// object-to-world matrix as `uniform mat4 uModel`). Lit shaders (ShaderProgram::lit) are given the
// ambient light, the camera's position and the lights chosen for each object (chooseLights, at
// its position); objects lit by different lights are drawn in different calls.
// With QualitySettings.antiAliasing above 0 a frame is drawn into a multisampled target of the
// frame's size and resolved into the frame at its end (render textures are drawn single-sampled).
//
// It is the engine's RenderBackend while it lives, so Camera.Render and screenshots draw through
// it. It owns the GL copies of meshes and render textures (freed once their owners are gone) and
// borrows the shader and texture libraries and the UI renderer (with its texture cache), which must outlive it.
// Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/engine/Mesh.h"
#include "platform/particles/ParticleSystem.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Light.h"
#include "platform/gpu/RenderTarget.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/UiRenderer.h"

namespace tw {

class Engine;
class MeshFilter;
class ParticleSystem;

// Where a pass draws: a framebuffer (0 is the window's) of a size in pixels.
struct DrawSurface {
    unsigned framebuffer = 0;
    int width = 0, height = 0;
};

class SceneRenderer : public RenderBackend {
public:
    struct Stats {
        // meshDraws: meshes drawn (one per renderer and material); drawCalls: the GL calls they took.
        int cameras = 0, meshDraws = 0, drawCalls = 0, skyboxes = 0, particleDraws = 0;
    };

    SceneRenderer(const GlContext& context, ShaderLibrary& shaders, TextureLibrary& textures, UiRenderer& ui, Engine& engine);
    ~SceneRenderer() override;
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Draws a whole frame into `frame`.
    const Stats& renderFrame(const DrawSurface& frame);
    void renderCamera(const Camera& camera) override;
    PixelImage readPixels(const RenderTexture& target) override;
    bool hasShader(const std::string& name) const override { return shaders_.has(name); }
    const Stats& stats() const { return stats_; }

private:
    // The GL copy of a mesh, shared by every filter holding an equal mesh, so that their renderers
    // can be drawn together.
    struct GpuMesh {
        ContextToken token;
        unsigned vao = 0, vbo = 0, ibo = 0;
        int indexCount = 0;
        std::size_t digest = 0;
        Mesh source;  // what it was made from: equal meshes are found by digest, then compared
        GpuMesh() = default;
        GpuMesh(const GpuMesh&) = delete;
        GpuMesh& operator=(const GpuMesh&) = delete;
        ~GpuMesh();
    };
    struct FilterMesh {
        std::weak_ptr<LivenessCell> owner;
        std::uint64_t version = ~0ull;
        std::shared_ptr<GpuMesh> mesh;
    };
    // A mesh renderer's material waiting to be drawn: draws of one mesh, program, material and
    // lightmap placement go out as one instanced call.
    struct MeshDraw {
        const GpuMesh* mesh;
        const ShaderProgram* program;
        const Material* material;
        const Renderer* renderer;
        bool blended;
        LitObjectLights lights;  // none for unlit programs
        Mat4 mvp, model;
    };
    struct InstanceMatrices {
        Mat4 mvp, model;
    };
    struct GpuParticles {
        std::weak_ptr<LivenessCell> owner;
        unsigned vao = 0, vbo = 0, ibo = 0;
        ParticleVertexBuffer buffer;
        std::shared_ptr<Material> fallback;  // for a renderer without a material
    };
    struct GpuTarget {
        std::weak_ptr<const RenderTexture> asset;
        std::unique_ptr<RenderTarget> target;
    };
    DrawSurface surfaceFor(const Camera& camera);
    void drawCamera(const Camera& camera, const DrawSurface& surface);
    void drawSkybox(const Material& material, const Mat4& viewProjection, Vec3 cameraPosition);
    void drawRenderers(const Camera& camera, const Mat4& viewProjection);
    void drawObject(const SceneObject& object, const Camera& camera, const Mat4& viewProjection, const Mat4& parentToWorld);
    const GpuMesh* meshFor(const MeshFilter& filter);
    std::shared_ptr<GpuMesh> upload(const Mesh& mesh, std::size_t digest);
    // Draws the queued mesh draws: opaque ones with every earlier opaque draw of the same kind,
    // blended ones with the draws of the same kind right before them (their order is kept).
    void flushMeshDraws();
    void drawGroup(const MeshDraw& first, const std::vector<InstanceMatrices>& instances);
    void applyLights(const ShaderProgram& program, const LitObjectLights& chosen);
    bool sameKind(const MeshDraw& a, const MeshDraw& b) const;
    void drawParticles(const ParticleSystem& system, const Renderer& renderer, const Camera& camera, const Mat4& viewProjection);
    // Binds `material`'s properties to `program`; textures from unit `firstUnit` on.
    void applyMaterial(const ShaderProgram& program, const Material& material, int firstUnit);
    const ShaderProgram* programFor(const std::string& name);
    void prune();
    // The surface the frame's cameras draw into: `frame` itself, or the multisampled target.
    DrawSurface multisampledSurface(const DrawSurface& frame);

    const GlContext& context_;
    ShaderLibrary& shaders_;
    TextureLibrary& textures_;
    UiRenderer& ui_;
    Engine& engine_;
    DrawSurface frame_;
    std::unordered_map<std::uint64_t, FilterMesh> meshes_;
    std::unordered_multimap<std::size_t, std::weak_ptr<GpuMesh>> sharedMeshes_;
    std::vector<MeshDraw> pendingDraws_;
    unsigned instanceBuffer_ = 0;
    std::unordered_map<std::uint64_t, GpuParticles> particles_;
    std::unordered_map<std::uint64_t, GpuTarget> targets_;
    std::vector<std::string> reportedShaders_;
    std::vector<WorldLight> lights_;  // the scene's lights for the camera being drawn
    bool lightsFound_ = false;
    Vec3 cameraPosition_;
    std::unique_ptr<RenderTarget> multisampled_;
    int refusedSamples_ = 0;  // a sample count the driver could not give a target of, not asked again
    unsigned skyVao_ = 0, skyVbo_ = 0;
    Stats stats_;
};

}  // namespace tw
