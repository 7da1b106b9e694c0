#pragma once
// Input: the keys, mouse buttons, wheel and touches that scripts and the UI read each frame, and the
// one queue every source of input posts to (the desktop window's events, and the injection used by
// tests and automation scripts). Events posted between two frames are taken, in order, when the
// next frame begins (beginFrame): they make that frame's state (keys held, pressed and released;
// the mouse's buttons, position and wheel; the current touches) and are kept as the frame's event
// list, which the event system walks in order, so that several events arriving in one frame are each
// handled once. A key or button pressed and released between two frames is down and up in the same
// frame. A second press of the same key or button, or the end of a touch that began in the frame,
// waits for the next frame together with every event after it: a script polling once a frame sees
// each press and each touch phase, and the order of events is kept.
//
// The Android back button arrives as the Escape key.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Math.h"

namespace tw {

// Key codes by their familiar numbers: letters are their lower-case characters, digits AlphaN.
enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48, Alpha1, Alpha2, Alpha3, Alpha4, Alpha5, Alpha6, Alpha7, Alpha8, Alpha9,
    A = 97, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
    Delete = 127,
    UpArrow = 273, DownArrow, RightArrow, LeftArrow,
    Insert = 277, Home, End, PageUp, PageDown,
    F1 = 282, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    RightShift = 303, LeftShift, RightControl, LeftControl, RightAlt, LeftAlt,
};

// Every key code with its script name ("Escape", "A", "Alpha1", "LeftArrow"), in code order.
const std::vector<std::pair<std::string, KeyCode>>& keyCodeNames();
// The key of a script name; throws std::invalid_argument "unknown key name NAME".
KeyCode keyCodeFromName(std::string_view name);
// The key of a number; throws std::invalid_argument "unknown key code N".
KeyCode keyCodeFromNumber(long long code);

struct Touch {
    enum class Phase { Began, Moved, Stationary, Ended, Canceled };
    int fingerId = 0;
    float x = 0, y = 0;
    Phase phase = Phase::Began;
};

// One input event as a source posts it. Positions are screen pixels from the bottom-left corner.
struct InputEvent {
    enum class Kind {
        KeyDown,      // key; repeat when the key was already held (auto-repeat)
        KeyUp,        // key
        Text,         // text: committed UTF-8 text
        Composition,  // text: the input method's text being composed (empty when it ends)
        MouseDown,    // button (0 left, 1 right, 2 middle), position
        MouseUp,      // button, position
        MouseMove,    // position
        Wheel,        // wheel: the steps (y up, x right), at the mouse's position
        TouchDown,    // finger, position
        TouchMove,    // finger, position
        TouchUp,      // finger, position
        TouchCancel,  // finger, position
    };
    Kind kind = Kind::KeyDown;
    KeyCode key = KeyCode::None;
    bool repeat = false;
    bool control = false;  // a Control key was held (set by Input::post for key events)
    bool shift = false;    // a Shift key was held
    int button = 0;
    int finger = 0;
    Vec2 position;
    Vec2 wheel;
    std::string text;
};

class Input {
public:
    static constexpr int MouseButtons = 3;

    // With multi-touch off only one finger is reported (the first down while none was) and the UI
    // sees only that finger.
    bool multiTouchEnabled = true;

    // The one entry for input: queues `event` for the next frame.
    void post(InputEvent event);
    // Takes the events posted since the last frame: the frame's state and event list.
    void beginFrame();
    // This frame's events, in the order they were posted.
    const std::vector<InputEvent>& frameEvents() const { return frame_; }
    // Events posted and not yet taken by a frame.
    std::size_t pendingCount() const { return pending_.size(); }

    // Keys. GetKey: held now, or pressed in this frame.
    bool getKey(KeyCode key) const { return held_.count(key) || down_.count(key); }
    bool getKeyDown(KeyCode key) const { return down_.count(key) > 0; }
    bool getKeyUp(KeyCode key) const { return up_.count(key) > 0; }
    bool anyKey() const { return !held_.empty() || !down_.empty(); }
    bool anyKeyDown() const { return !down_.empty(); }

    // The mouse. Buttons outside 0..2 raise std::out_of_range "no mouse button N".
    Vec2 mousePosition() const { return mousePosition_; }
    bool getMouseButton(int button) const;
    bool getMouseButtonDown(int button) const;
    bool getMouseButtonUp(int button) const;
    // The wheel steps of this frame, summed.
    Vec2 mouseScrollDelta() const { return scrollDelta_; }

    // Touches reported this frame. The left mouse button is touch 0 while no finger touches.
    std::vector<Touch> touches() const;
    int touchCount() const { return static_cast<int>(touches().size()); }
    // Test and automation hook: the touches the next frames report, until replaced; they reach
    // the UI by their phases.
    void injectTouches(std::vector<Touch> t) { injected = std::move(t); }
    std::vector<Touch> injected;

    // Injection, through post: a key press (down and up), one key's down or up, text, the input
    // method's composition, the mouse, and wheel steps at the mouse's position.
    void pressKey(KeyCode key);
    void keyDown(KeyCode key);
    void keyUp(KeyCode key);
    void typeText(std::string utf8);
    void compose(std::string utf8);
    void moveMouse(Vec2 at);
    void mouseButton(int button, bool down, Vec2 at);
    void scroll(Vec2 steps);

    // The system clipboard: the window installs its own; otherwise the text stays in the process.
    std::function<std::string()> readClipboard;
    std::function<void(const std::string&)> writeClipboard;
    std::string clipboard() const { return readClipboard ? readClipboard() : clipboard_; }
    void setClipboard(const std::string& text) {
        if (writeClipboard) writeClipboard(text);
        else clipboard_ = text;
    }

private:
    struct Finger {
        Touch touch;
        bool began = false;  // began in this frame
    };
    bool pressedAgain(const InputEvent& e) const;
    void applyTouch(const InputEvent& e);
    void checkButton(int button) const;

    std::vector<InputEvent> pending_, frame_;  // posted for the next frame; taken by this one
    // Keys held as of the last posted event: the modifiers a key event carries.
    std::set<KeyCode> postedHeld_;
    std::set<KeyCode> held_, down_, up_;
    bool buttons_[MouseButtons] = {}, buttonsDown_[MouseButtons] = {}, buttonsUp_[MouseButtons] = {};
    Vec2 mousePosition_, scrollDelta_;
    std::map<int, Finger> fingers_;
    std::optional<int> primaryFinger_;  // the finger reported with multi-touch off
    std::optional<Touch> mouseTouch_;
    bool mouseEndsNext_ = false;
    std::string clipboard_;
};

}  // namespace tw
