#pragma once
// WindowView: the desktop host's window, through SDL2 with an OpenGL ES 3.0 context over EGL. Each
// frame it posts the window's events to the engine's Input (keys, text and the input method's
// composition, mouse buttons, motion and wheel, touch fingers; SDL's mouse events made from touches
// and touches made from the mouse are left out, so nothing arrives twice), installs the system
// clipboard as Input's, requests quit when the window closes and sets the engine's Screen size on a
// resize) and draws the scene's cameras and UI into the window; it is the engine's RenderBackend. It owns the SDL window and GL context and
// the renderer objects made in it. Main thread only.
#include <map>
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

// The window's keys as the engine names them: letters, digits, Return, Escape (also the Android
// back key), Backspace, Tab, Space, Delete, arrows, Home, End, Page Up/Down, F1-F12, modifiers;
// KeyCode::None for the others.
KeyCode keyCodeOfSdl(int sdlKey);

// The window's fingers (SDL's 64-bit ids) as small ids: each new finger takes the lowest id free.
class FingerIds {
public:
    int down(long long sdlFinger);
    // The id of a finger that is down, or -1.
    int find(long long sdlFinger) const;
    // The id of the finger lifted, or -1 for a finger not down.
    int up(long long sdlFinger);

private:
    std::map<long long, int> ids_;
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
    // Draws the frame (the cameras, then the UI: SceneRenderer, multisampled as
    // QualitySettings.antiAliasing says) and shows it, waiting QualitySettings.vSyncCount display
    // refreshes; at most two frames are queued on the GPU (FramePacer).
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
    FingerIds fingers_;
    Engine* engine_ = nullptr;
    int swapInterval_ = 0;
};

}  // namespace tw
