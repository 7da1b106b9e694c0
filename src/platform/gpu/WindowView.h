#pragma once
// WindowView: the desktop host's window, through SDL2 with an OpenGL ES 3.0 context over EGL. Each
// frame it turns window events into engine input (the left mouse button is touch 0, reported
// through Input's touch injection; closing the window requests quit; a resize sets the engine's
// Screen size) and draws the scene's cameras and UI into the window; it is the engine's RenderBackend. It owns the SDL window and GL context and
// the renderer objects made in it. Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/EngineServices.h"
#include "platform/gpu/FramePacer.h"
#include "platform/gpu/GlContext.h"
#include "platform/gpu/SceneRenderer.h"
#include "platform/gpu/Shader.h"
#include "platform/gpu/TextureLibrary.h"
#include "platform/gpu/UiRenderer.h"

namespace tw {

class Engine;

// The mouse as touch 0: pressed, moved and released positions become Began, Moved/Stationary and
// Ended touches; after Ended no touch is reported. Positions are in screen pixels from the
// bottom-left corner, as the engine's screen runs.
class MouseTouch {
public:
    void press(float x, float y);
    void move(float x, float y);
    void release(float x, float y);
    // The touches for this frame; advances the phase for the next.
    std::vector<Touch> frame();

private:
    std::optional<Touch> touch_;
    bool moved_ = false;
};

class WindowView {
public:
    // Whether a display server is reachable (X11 or Wayland).
    static bool displayPresent();
    // Opens a resizable window of the engine's screen size. Throws RenderError when SDL cannot
    // make the window or its OpenGL ES 3.0 context.
    WindowView(Engine& engine, const std::string& title, const std::string& shaderFolder = {});
    ~WindowView();
    WindowView(const WindowView&) = delete;
    WindowView& operator=(const WindowView&) = delete;

    // Reads the window's events into `engine` (input, quit, screen size).
    void pumpEvents(Engine& engine);
    // Draws the frame (the cameras, then the UI: SceneRenderer) and shows it; at most two frames
    // are queued on the GPU (FramePacer).
    void render(const Engine& engine);

private:
    void* window_ = nullptr;
    void* glContext_ = nullptr;
    std::unique_ptr<GlContext> context_;
    std::unique_ptr<ShaderLibrary> shaders_;
    std::unique_ptr<TextureLibrary> textures_;
    std::unique_ptr<UiRenderer> renderer_;
    std::unique_ptr<SceneRenderer> scene_;
    std::unique_ptr<FramePacer> pacer_;
    MouseTouch mouse_;
};

}  // namespace tw
