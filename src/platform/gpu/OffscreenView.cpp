/*
 * Hosts an engine without a window: each render() attaches to the engine, fits the target to the
 * screen size, lets the SceneRenderer draw into it, checks for GL errors and then tells the pacer
 * that a frame went out. read() and writePng() use that same target, so they need a render()
 * before them.
 */
#include "platform/gpu/OffscreenView.h"

#include <epoxy/gl.h>

#include "platform/engine/Engine.h"

namespace tw {

OffscreenView::OffscreenView(const std::string& shaderFolder)
    : context_(GlContext::createHeadless()),
      shaders_(std::make_unique<ShaderLibrary>(*context_, shaderFolder)),
      textures_(std::make_unique<TextureLibrary>(*context_)),
      renderer_(std::make_unique<UiRenderer>(*context_, *shaders_, *textures_)),
      pacer_(std::make_unique<FramePacer>(*context_)) {}

// The GL objects go before the context that owns them.
OffscreenView::~OffscreenView() {
    pacer_.reset();
    scene_.reset();
    target_.reset();
    renderer_.reset();
    textures_.reset();
    shaders_.reset();
}

void OffscreenView::attach(Engine& engine) {
    if (engine_ == &engine && scene_) return;
    // The old scene renderer goes first, so it withdraws from its engine and frees its buffers
    // before the new one is made.
    scene_.reset();
    scene_ = std::make_unique<SceneRenderer>(*context_, *shaders_, *textures_, *renderer_, engine);
    engine_ = &engine;
}

void OffscreenView::render(Engine& engine) {
    attach(engine);
    int w = engine.screen.width, h = engine.screen.height;
    // The target is kept from frame to frame and made anew, with a depth buffer, only when the
    // engine's screen size changes.
    if (!target_ || target_->width() != w || target_->height() != h) target_ = std::make_unique<RenderTarget>(*context_, w, h, true);
    scene_->renderFrame({target_->framebuffer(), w, h});
    context_->check("rendering a frame");
    pacer_->frameSubmitted();
}

void OffscreenView::finish() { glFinish(); }

void OffscreenView::writePng(const std::string& path) const { tw::writePng(read(), path); }

}  // namespace tw
