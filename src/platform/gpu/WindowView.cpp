#include "platform/gpu/WindowView.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <cstdlib>

#include "platform/engine/Engine.h"
#include "platform/graphics/RenderError.h"

namespace tw {

void MouseTouch::press(float x, float y) {
    touch_ = Touch{0, x, y, Touch::Phase::Began};
    moved_ = false;
}

void MouseTouch::move(float x, float y) {
    if (!touch_ || touch_->phase == Touch::Phase::Ended) return;
    touch_->x = x;
    touch_->y = y;
    moved_ = true;
}

void MouseTouch::release(float x, float y) {
    if (!touch_) return;
    touch_->x = x;
    touch_->y = y;
    touch_->phase = Touch::Phase::Ended;
}

std::vector<Touch> MouseTouch::frame() {
    if (!touch_) return {};
    Touch now = *touch_;
    if (now.phase == Touch::Phase::Began || now.phase == Touch::Phase::Moved || now.phase == Touch::Phase::Stationary) {
        if (now.phase != Touch::Phase::Began) now.phase = moved_ ? Touch::Phase::Moved : Touch::Phase::Stationary;
        touch_->phase = Touch::Phase::Stationary;
        moved_ = false;
    } else {
        touch_.reset();
    }
    return {now};
}

bool WindowView::displayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

WindowView::WindowView(Engine& engine, const std::string& title, const std::string& shaderFolder) {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw RenderError(std::string("cannot open a window: ") + SDL_GetError());
    // The GL driver stays loaded until the process ends, as the headless display's does: a load of
    // our own, never undone, keeps SDL from unloading it with the window.
    SDL_GL_LoadLibrary(nullptr);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, engine.screen.width, engine.screen.height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window) {
        std::string error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw RenderError("cannot open a window: " + error);
    }
    window_ = window;
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        std::string error = SDL_GetError();
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw RenderError("cannot make the window's OpenGL ES 3.0 context: " + error);
    }
    glContext_ = gl;
    SDL_GL_SetSwapInterval(0);
    try {
        context_ = GlContext::adoptCurrent();
        shaders_ = std::make_unique<ShaderLibrary>(*context_, shaderFolder);
        textures_ = std::make_unique<TextureLibrary>(*context_);
        renderer_ = std::make_unique<UiRenderer>(*context_, *shaders_, *textures_);
        scene_ = std::make_unique<SceneRenderer>(*context_, *shaders_, *textures_, *renderer_, engine);
        pacer_ = std::make_unique<FramePacer>(*context_);
    } catch (...) {
        scene_.reset();
        renderer_.reset();
        textures_.reset();
        shaders_.reset();
        context_.reset();
        SDL_GL_DeleteContext(gl);
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        throw;
    }
}

WindowView::~WindowView() {
    pacer_.reset();
    scene_.reset();
    renderer_.reset();
    textures_.reset();
    shaders_.reset();
    context_.reset();
    SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
    SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void WindowView::pumpEvents(Engine& engine) {
    auto* window = static_cast<SDL_Window*>(window_);
    int h = 0, w = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    auto flip = [&](int y) { return static_cast<float>(h - 1 - y); };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: engine.application.quitRequested = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) engine.application.quitRequested = true;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.button == SDL_BUTTON_LEFT) mouse_.press(static_cast<float>(e.button.x), flip(e.button.y));
                break;
            case SDL_MOUSEMOTION: mouse_.move(static_cast<float>(e.motion.x), flip(e.motion.y)); break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) mouse_.release(static_cast<float>(e.button.x), flip(e.button.y));
                break;
            default: break;
        }
    }
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w > 0 && h > 0) {
        engine.screen.width = w;
        engine.screen.height = h;
    }
    engine.input.injectTouches(mouse_.frame());
}

void WindowView::render(const Engine& engine) {
    scene_->renderFrame({0, engine.screen.width, engine.screen.height});
    context_->check("drawing the window");
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
    pacer_->frameSubmitted();
}

}  // namespace tw
