/*
 * Turns SDL's window events into calls on the engine's input and puts each drawn frame on the
 * screen. The constructor builds SDL video, the window, the GL context and then the renderer
 * objects, each needing what came before, and the destructor takes them down while the context
 * still exists. In between, pumpEvents feeds keys, text, mouse and fingers to Input and stores the
 * drawable size in engine.screen, which render takes as the frame's size. The engine given to the
 * constructor is kept by pointer, so it must outlive the window.
 */
#include "platform/gpu/WindowView.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>

#include "platform/engine/Engine.h"
#include "platform/graphics/RenderError.h"

namespace tw {

// Letters, digits and F-keys map by their distance from the first of their run: SDLK_c is 2 past
// SDLK_a, so it gives KeyCode::A + 2. This needs KeyCode to number each of these runs
// consecutively, in the same order as SDL.
KeyCode keyCodeOfSdl(int sdlKey) {
    if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (sdlKey - SDLK_a));
    if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (sdlKey - SDLK_0));
    if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sdlKey - SDLK_F1));
    switch (sdlKey) {
        // The keypad's Enter becomes Return, so the engine cannot tell the two apart.
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return KeyCode::Return;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: return KeyCode::Escape;
        case SDLK_BACKSPACE: return KeyCode::Backspace;
        case SDLK_TAB: return KeyCode::Tab;
        case SDLK_SPACE: return KeyCode::Space;
        case SDLK_DELETE: return KeyCode::Delete;
        case SDLK_UP: return KeyCode::UpArrow;
        case SDLK_DOWN: return KeyCode::DownArrow;
        case SDLK_RIGHT: return KeyCode::RightArrow;
        case SDLK_LEFT: return KeyCode::LeftArrow;
        case SDLK_INSERT: return KeyCode::Insert;
        case SDLK_HOME: return KeyCode::Home;
        case SDLK_END: return KeyCode::End;
        case SDLK_PAGEUP: return KeyCode::PageUp;
        case SDLK_PAGEDOWN: return KeyCode::PageDown;
        case SDLK_LSHIFT: return KeyCode::LeftShift;
        case SDLK_RSHIFT: return KeyCode::RightShift;
        case SDLK_LCTRL: return KeyCode::LeftControl;
        case SDLK_RCTRL: return KeyCode::RightControl;
        case SDLK_LALT: return KeyCode::LeftAlt;
        case SDLK_RALT: return KeyCode::RightAlt;
        // pumpEvents drops keys that end here. Characters they type still arrive, through
        // SDL_TEXTINPUT.
        default: return KeyCode::None;
    }
}

int FingerIds::down(long long sdlFinger) {
    // A second down for a finger already held returns the id it has, so one finger cannot take
    // two.
    if (int id = find(sdlFinger); id >= 0) return id;
    // Counts up from 0 to the first id no held finger uses: with 0 and 2 taken, the new finger
    // gets 1.
    int id = 0;
    while (std::any_of(ids_.begin(), ids_.end(), [id](const auto& entry) { return entry.second == id; })) ++id;
    ids_[sdlFinger] = id;
    return id;
}

int FingerIds::find(long long sdlFinger) const {
    auto it = ids_.find(sdlFinger);
    return it == ids_.end() ? -1 : it->second;
}

// The id is read before the entry is erased, as it would be lost afterwards. Erasing frees it for
// the next finger put down; for an unknown finger the erase does nothing.
int FingerIds::up(long long sdlFinger) {
    int id = find(sdlFinger);
    ids_.erase(sdlFinger);
    return id;
}

// Looks only at the environment: a variable that is unset or empty counts as absent. No connection
// is tried, so the constructor can still throw after a true here.
bool WindowView::displayPresent() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

WindowView::WindowView(Engine& engine, const std::string& title, const std::string& shaderFolder) {
    // Both hints come before the video subsystem starts, since SDL reads them when it picks and
    // loads its GL driver. Without the first, SDL on X11 may go through GLX instead of EGL.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw RenderError(std::string("cannot open a window: ") + SDL_GetError());
    // The GL driver stays loaded until the process ends, as the headless display's does: a load of
    // our own, never undone, keeps SDL from unloading it with the window.
    SDL_GL_LoadLibrary(nullptr);
    // The attributes apply to windows and contexts made after them, so they must be set before
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, engine.screen.width, engine.screen.height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (!window) {
        // The message is copied first, because the clean-up calls SDL again and could replace the
        // error text.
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
    // Matches the initial 0 of swapInterval_, so render compares against the interval really asked
    // for.
    SDL_GL_SetSwapInterval(0);
    try {
        // Adopts the context SDL_GL_CreateContext has just made current. The objects below take
        // references to the earlier ones, which fixes their order.
        context_ = GlContext::adoptCurrent();
        shaders_ = std::make_unique<ShaderLibrary>(*context_, shaderFolder);
        textures_ = std::make_unique<TextureLibrary>(*context_);
        renderer_ = std::make_unique<UiRenderer>(*context_, *shaders_, *textures_);
        scene_ = std::make_unique<SceneRenderer>(*context_, *shaders_, *textures_, *renderer_, engine);
        pacer_ = std::make_unique<FramePacer>(*context_);
    } catch (...) {
        // The destructor does not run when a constructor throws, and the members would be
        // destroyed only after this handler, with the context already gone. So they are released
        // here, users before what they use. pacer_ is made last and is still empty if anything
        // above threw.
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
    // Text input (and the input method) on; the system clipboard is Input's while the window lives.
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    SDL_StartTextInput();
    // The engine is touched only once nothing above can fail, so a failed constructor leaves no
    // clipboard functions in its input.
    engine_ = &engine;
    engine.input.readClipboard = [] {
        char* text = SDL_GetClipboardText();
        // SDL's text must go back through SDL_free, so it is copied into a string first; a null
        // counts as empty.
        std::string copy = text ? text : "";
        SDL_free(text);
        return copy;
    };
    engine.input.writeClipboard = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
}

// The clipboard functions are cleared first, so Input cannot reach SDL's clipboard once video is
// shut down. The renderer objects are reset by hand because members are otherwise destroyed after
// this body, when their GL context would be gone.
WindowView::~WindowView() {
    engine_->input.readClipboard = nullptr;
    engine_->input.writeClipboard = nullptr;
    SDL_StopTextInput();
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
    // This size converts the positions of the whole batch of events; it is read again after the
    // loop to pick up a resize handled there.
    SDL_GL_GetDrawableSize(window, &w, &h);
    // SDL counts y down from the top, the engine up from the bottom: in a window 600 high, y 0
    // becomes 599 and y 599 becomes 0.
    auto at = [&](int x, int y) { return Vec2{static_cast<float>(x), static_cast<float>(h - 1 - y)}; };
    // SDL gives finger positions as fractions of the window, so they are scaled as well as
    // flipped: at height 600, y 0.5 becomes 599 - 300 = 299.
    auto atFinger = [&](float x, float y) { return Vec2{x * static_cast<float>(w), static_cast<float>(h - 1) - y * static_cast<float>(h)}; };
    Input& input = engine.input;
    auto post = [&](InputEvent::Kind kind, auto&& fill) {
        InputEvent event;
        event.kind = kind;
        fill(event);
        input.post(std::move(event));
    };
    using K = InputEvent::Kind;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            // Quitting is only a request: the loop goes on emptying the queue.
            case SDL_QUIT: engine.application.quitRequested = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) engine.application.quitRequested = true;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                KeyCode key = keyCodeOfSdl(e.key.keysym.sym);
                if (key == KeyCode::None) break;
                // SDL repeats SDL_KEYDOWN while a key is held, and the repeats are passed on as
                // well.
                if (e.type == SDL_KEYDOWN) input.keyDown(key);
                else input.keyUp(key);
                break;
            }
            case SDL_TEXTINPUT: input.typeText(e.text.text); break;
            case SDL_TEXTEDITING: input.compose(e.edit.text); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                // SDL numbers left, middle and right 1, 2 and 3, while Input gets left 0, right 1
                // and middle 2. Other buttons give -1 and are dropped.
                int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
                if (button >= 0) input.mouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, at(e.button.x, e.button.y));
                break;
            }
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID) input.moveMouse(at(e.motion.x, e.motion.y));
                break;
            case SDL_MOUSEWHEEL: {
                if (e.wheel.which == SDL_TOUCH_MOUSEID) break;
                // With a flipped wheel direction SDL reports the amounts with opposite sign;
                // multiplying by -1 turns them back.
                float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
                input.scroll(Vec2{static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)} * flip);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;
                long long finger = static_cast<long long>(e.tfinger.fingerId);
                // Only a down hands out an id. A motion merely looks it up, and an up frees it but
                // still returns it, so the TouchUp event can carry it. A finger not known to be
                // down gives -1 and is ignored.
                int id = e.type == SDL_FINGERDOWN ? fingers_.down(finger) : e.type == SDL_FINGERUP ? fingers_.up(finger) : fingers_.find(finger);
                if (id < 0) break;
                K kind = e.type == SDL_FINGERDOWN ? K::TouchDown : e.type == SDL_FINGERUP ? K::TouchUp : K::TouchMove;
                post(kind, [&](InputEvent& event) {
                    event.finger = id;
                    event.position = atFinger(e.tfinger.x, e.tfinger.y);
                });
                break;
            }
            default: break;
        }
    }
    SDL_GL_GetDrawableSize(window, &w, &h);
    // A window without a drawable area, with either side 0, leaves the last size in place.
    if (w > 0 && h > 0) {
        engine.screen.width = w;
        engine.screen.height = h;
    }
}

void WindowView::render(const Engine& engine) {
    // The swap interval follows QualitySettings.vSyncCount (0: the swap does not wait).
    int vSync = engine_ ? engine_->service<SceneGraphics>().quality.vSyncCount() : 0;
    // The interval is remembered only if SDL accepts it, so a refused one is tried again next
    // frame; while it is unchanged, no call is made.
    if (vSync != swapInterval_ && SDL_GL_SetSwapInterval(vSync) == 0) swapInterval_ = vSync;
    scene_->renderFrame({0, engine.screen.width, engine.screen.height});
    context_->check("drawing the window");
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
    // Comes after the swap, so the frame's commands have been issued by the time the pacer counts
    // it.
    pacer_->frameSubmitted();
}

}  // namespace tw
