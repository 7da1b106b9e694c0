#pragma once
// OffscreenView: the headless host's screen. It owns a surfaceless OpenGL ES context, the shader
// and texture libraries, the UI and scene renderers and a render target kept at the engine's screen
// size; each frame it draws the engine's cameras and UI into the target (SceneRenderer), and can
// save the frame as a PNG file. At most two frames are queued on the GPU (FramePacer). Attached to an engine, it is that engine's RenderBackend.
// Made, used and destroyed on the main thread.
#include <memory>
#include <string>

#include "platform/gpu/FramePacer.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/RenderTarget.h"
#include "platform/gpu/SceneRenderer.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextureLibrary.h"
#include "platform/gpu/UiRenderer.h"

namespace tw {

class Engine;

class OffscreenView {
public:
    // Throws RenderError when no headless context can be made. Shaders are also looked up in
    // `shaderFolder` when given.
    explicit OffscreenView(const std::string& shaderFolder = {});
    ~OffscreenView();

    // Makes this view the renderer of `engine` (Camera.Render and screenshots draw through it).
    void attach(Engine& engine);
    // Draws the frame of `engine`'s scene, attaching to it first; throws RenderError when the
    // context fails or is lost.
    void render(Engine& engine);
    // Waits until the GPU has finished every frame submitted (benchmarks time whole frames so).
    void finish();
    // The last frame's pixels, rows top to bottom.
    PixelImage read() const { return target_->read(); }
    void writePng(const std::string& path) const;

    GlContext& context() { return *context_; }
    ShaderLibrary& shaders() { return *shaders_; }
    TextureLibrary& textures() { return *textures_; }
    UiRenderer& renderer() { return *renderer_; }
    // The scene renderer of the attached engine, or nullptr before attach.
    SceneRenderer* sceneRenderer() { return scene_.get(); }
    const FramePacer& pacer() const { return *pacer_; }

private:
    std::unique_ptr<GlContext> context_;
    std::unique_ptr<ShaderLibrary> shaders_;
    std::unique_ptr<TextureLibrary> textures_;
    std::unique_ptr<UiRenderer> renderer_;
    std::unique_ptr<SceneRenderer> scene_;
    Engine* engine_ = nullptr;
    std::unique_ptr<RenderTarget> target_;
    std::unique_ptr<FramePacer> pacer_;
};

}  // namespace tw
