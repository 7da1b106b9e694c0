/*
 * Turns posted events into input state that holds still for a frame. post() checks an event,
 * completes it and queues it; beginFrame() ages the previous frame's state and then applies the
 * queue, and the getters read the result. Held keys are tracked twice: postedHeld_ follows the end
 * of the queue, while held_ follows the events already applied. Nothing posted is visible to the
 * getters before the next beginFrame().
 */
#include "platform/engine/Input.h"

#include <algorithm>
#include <stdexcept>

namespace tw {

const std::vector<std::pair<std::string, KeyCode>>& keyCodeNames() {
    // Built once, on the first call. The loops add an offset to the first code of a run, so the
    // digits, the letters and the function keys must each have consecutive values in KeyCode.
    static const std::vector<std::pair<std::string, KeyCode>> names = [] {
        std::vector<std::pair<std::string, KeyCode>> n = {
            {"None", KeyCode::None}, {"Backspace", KeyCode::Backspace}, {"Tab", KeyCode::Tab},
            {"Return", KeyCode::Return}, {"Escape", KeyCode::Escape},   {"Space", KeyCode::Space}};
        for (int d = 0; d <= 9; ++d)
            n.emplace_back("Alpha" + std::to_string(d), static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + d));
        for (char c = 'A'; c <= 'Z'; ++c)
            n.emplace_back(std::string(1, c), static_cast<KeyCode>(static_cast<int>(KeyCode::A) + (c - 'A')));
        n.insert(n.end(), {{"Delete", KeyCode::Delete},       {"UpArrow", KeyCode::UpArrow},   {"DownArrow", KeyCode::DownArrow},
                           {"RightArrow", KeyCode::RightArrow}, {"LeftArrow", KeyCode::LeftArrow}, {"Insert", KeyCode::Insert},
                           {"Home", KeyCode::Home},           {"End", KeyCode::End},           {"PageUp", KeyCode::PageUp},
                           {"PageDown", KeyCode::PageDown}});
        // Counts from 1, so "F5" gets the code of F1 plus 4.
        for (int f = 1; f <= 12; ++f)
            n.emplace_back("F" + std::to_string(f), static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + f - 1));
        n.insert(n.end(), {{"RightShift", KeyCode::RightShift},     {"LeftShift", KeyCode::LeftShift},
                           {"RightControl", KeyCode::RightControl}, {"LeftControl", KeyCode::LeftControl},
                           {"RightAlt", KeyCode::RightAlt},         {"LeftAlt", KeyCode::LeftAlt}});
        return n;
    }();
    return names;
}

KeyCode keyCodeFromName(std::string_view name) {
    for (const auto& [n, key] : keyCodeNames())
        if (n == name) return key;
    throw std::invalid_argument("unknown key name " + std::string(name));
}

// Goes through the table instead of casting, so a number that matches no listed key is refused.
KeyCode keyCodeFromNumber(long long code) {
    for (const auto& entry : keyCodeNames())
        if (static_cast<long long>(entry.second) == code) return entry.second;
    throw std::invalid_argument("unknown key code " + std::to_string(code));
}

void Input::post(InputEvent event) {
    using K = InputEvent::Kind;
    if (event.kind == K::KeyDown || event.kind == K::KeyUp) {
        if (event.key == KeyCode::None) return;
        // Modifiers come from the keys held at this point of the queue, before this event changes
        // them: a press of LeftShift alone does not carry `shift`, but an A posted after it does.
        event.control = postedHeld_.count(KeyCode::LeftControl) || postedHeld_.count(KeyCode::RightControl);
        event.shift = postedHeld_.count(KeyCode::LeftShift) || postedHeld_.count(KeyCode::RightShift);
        // insert() reports whether the key was new, so a second KeyDown without a KeyUp between
        // them is marked as a repeat.
        if (event.kind == K::KeyDown) event.repeat = !postedHeld_.insert(event.key).second;
        else if (!postedHeld_.erase(event.key)) return;  // a release of a key never pressed
    }
    // Only empty text is dropped; an empty composition is still queued.
    if (event.kind == K::Text && event.text.empty()) return;
    // Throws at the poster, and so guarantees that beginFrame can index the button arrays with any
    // queued button.
    if (event.kind == K::MouseDown || event.kind == K::MouseUp) checkButton(event.button);
    pending_.push_back(std::move(event));
}

// Both events are usually applied in one beginFrame: the key then shows as pressed and as released
// in that frame, and is not held after it.
void Input::pressKey(KeyCode key) {
    keyDown(key);
    keyUp(key);
}

namespace {
InputEvent event(InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}
}  // namespace

void Input::keyDown(KeyCode key) {
    InputEvent e = event(InputEvent::Kind::KeyDown);
    e.key = key;
    post(std::move(e));
}

void Input::keyUp(KeyCode key) {
    InputEvent e = event(InputEvent::Kind::KeyUp);
    e.key = key;
    post(std::move(e));
}

void Input::typeText(std::string utf8) {
    InputEvent e = event(InputEvent::Kind::Text);
    e.text = std::move(utf8);
    post(std::move(e));
}

void Input::compose(std::string utf8) {
    InputEvent e = event(InputEvent::Kind::Composition);
    e.text = std::move(utf8);
    post(std::move(e));
}

void Input::moveMouse(Vec2 at) {
    InputEvent e = event(InputEvent::Kind::MouseMove);
    e.position = at;
    post(std::move(e));
}

void Input::mouseButton(int button, bool down, Vec2 at) {
    InputEvent e = event(down ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp);
    e.button = button;
    e.position = at;
    post(std::move(e));
}

void Input::scroll(Vec2 steps) {
    InputEvent e = event(InputEvent::Kind::Wheel);
    e.wheel = steps;
    post(std::move(e));
}

void Input::checkButton(int button) const {
    if (button < 0 || button >= MouseButtons) throw std::out_of_range("no mouse button " + std::to_string(button));
}

bool Input::getMouseButton(int button) const {
    checkButton(button);
    // The second test covers a click that began and ended within one frame: buttons_ is false
    // again, but the button still counts as held for that frame.
    return buttons_[button] || buttonsDown_[button];
}
bool Input::getMouseButtonDown(int button) const {
    checkButton(button);
    return buttonsDown_[button];
}
bool Input::getMouseButtonUp(int button) const {
    checkButton(button);
    return buttonsUp_[button];
}

// Tells whether applying `e` now would hide something that happened earlier in this frame, in
// which case beginFrame stops before it.
bool Input::pressedAgain(const InputEvent& e) const {
    using K = InputEvent::Kind;
    switch (e.kind) {
        // Repeats need not wait, since they do not count as new presses.
        case K::KeyDown: return !e.repeat && down_.count(e.key);
        // Touch 0 shows the left button's end in this frame: a new press begins it in the next.
        case K::MouseDown: return buttonsDown_[e.button] || (e.button == 0 && mouseTouch_ && mouseTouch_->phase == Touch::Phase::Ended);
        case K::TouchUp:
        case K::TouchCancel: {
            auto it = fingers_.find(e.finger);
            // A touch must show Began for a frame of its own, so its end is held back until the
            // next one.
            return it != fingers_.end() && it->second.began;
        }
        default: return false;
    }
}

// Applies one touch event to its finger, and records it in frame_ only if it had an effect.
void Input::applyTouch(const InputEvent& e) {
    using K = InputEvent::Kind;
    auto it = fingers_.find(e.finger);
    if (e.kind == K::TouchDown) {
        if (it != fingers_.end()) return;  // already down
        if (!multiTouchEnabled) {
            // With multi-touch off, the first finger down is the one reported. Others never enter
            // fingers_, so their moves and releases stop at the lookup below.
            if (primaryFinger_) return;
            primaryFinger_ = e.finger;
        }
        fingers_[e.finger] = {Touch{e.finger, e.position.x, e.position.y, Touch::Phase::Began}, true};
        frame_.push_back(e);
        return;
    }
    if (it == fingers_.end()) return;  // not down, or not the finger reported
    Touch& t = it->second.touch;
    // An ended touch stays in the map until the next beginFrame so that it can be seen; later
    // events must not change its phase.
    if (t.phase == Touch::Phase::Ended || t.phase == Touch::Phase::Canceled) return;
    t.x = e.position.x;
    t.y = e.position.y;
    if (e.kind == K::TouchMove) {
        // A finger that lands and moves in one frame stays Began, at its newest position.
        if (!it->second.began) t.phase = Touch::Phase::Moved;
    } else {
        t.phase = e.kind == K::TouchUp ? Touch::Phase::Ended : Touch::Phase::Canceled;
    }
    frame_.push_back(e);
}

// Ageing the old state comes first, because the checks in pressedAgain compare each queued event
// with what this frame has already taken.
void Input::beginFrame() {
    using K = InputEvent::Kind;
    frame_.clear();
    down_.clear();
    up_.clear();
    scrollDelta_ = {};
    for (int b = 0; b < MouseButtons; ++b) buttonsDown_[b] = buttonsUp_[b] = false;
    // Last frame's touches move on: ended ones go, the others stand still until they move.
    for (auto it = fingers_.begin(); it != fingers_.end();) {
        Touch& t = it->second.touch;
        if (t.phase == Touch::Phase::Ended || t.phase == Touch::Phase::Canceled) {
            // Frees the place of the reported finger, so that another can take it while
            // multi-touch is off.
            if (primaryFinger_ == it->first) primaryFinger_.reset();
            it = fingers_.erase(it);
            continue;
        }
        t.phase = Touch::Phase::Stationary;
        it->second.began = false;
        ++it;
    }
    if (mouseTouch_) {
        // For a click within one frame the left button's touch shows Began, then Ended in the next
        // frame through mouseEndsNext_, and is gone in the one after.
        if (mouseTouch_->phase == Touch::Phase::Ended) mouseTouch_.reset();
        else mouseTouch_->phase = mouseEndsNext_ ? Touch::Phase::Ended : Touch::Phase::Stationary;
        mouseEndsNext_ = false;
    }
    bool mouseBegan = false;
    std::size_t taken = 0;
    // `taken` counts the events used up. If down, up, down, up of one key are all queued, this
    // frame takes the first pair and the next frame the second.
    for (; taken < pending_.size(); ++taken) {
        InputEvent& e = pending_[taken];
        // A second press of one key or button, or the end of a touch begun in this frame, waits
        // for the next frame with everything after it: each press is seen once, in order.
        if (pressedAgain(e)) break;
        switch (e.kind) {
            case K::KeyDown:
                if (!e.repeat) {
                    down_.insert(e.key);
                    held_.insert(e.key);
                }
                break;
            case K::KeyUp:
                // A release counts only for a key that an applied press has made held.
                if (held_.erase(e.key)) up_.insert(e.key);
                break;
            case K::TouchDown:
            case K::TouchMove:
            case K::TouchUp:
            case K::TouchCancel:
                applyTouch(e);
                // applyTouch has already recorded the event if it mattered, so the push at the end
                // of the loop is skipped.
                continue;
            case K::MouseDown:
            case K::MouseUp:
            case K::MouseMove:
                mousePosition_ = e.position;
                if (e.kind == K::MouseDown) {
                    // A press of a button already down still moves the pointer, but is neither
                    // counted nor recorded.
                    if (buttons_[e.button]) continue;
                    buttons_[e.button] = buttonsDown_[e.button] = true;
                    if (e.button == 0) {
                        mouseTouch_ = Touch{0, e.position.x, e.position.y, Touch::Phase::Began};
                        mouseBegan = true;
                    }
                } else if (e.kind == K::MouseUp) {
                    if (!buttons_[e.button]) continue;
                    buttons_[e.button] = false;
                    buttonsUp_[e.button] = true;
                    if (e.button == 0 && mouseTouch_) {
                        mouseTouch_->x = e.position.x;
                        mouseTouch_->y = e.position.y;
                        // Released in the frame it began: Began now, Ended next frame.
                        mouseTouch_->phase = mouseBegan ? Touch::Phase::Began : Touch::Phase::Ended;
                        mouseEndsNext_ = mouseBegan;
                    }
                } else if (mouseTouch_ && mouseTouch_->phase != Touch::Phase::Began) {
                    // Moves in the frame of the press do not reach this, so Began is not
                    // overwritten before it was seen.
                    mouseTouch_->x = e.position.x;
                    mouseTouch_->y = e.position.y;
                    mouseTouch_->phase = Touch::Phase::Moved;
                }
                break;
            case K::Wheel:
                // scroll() gives no position, so the event takes the pointer's place at this point
                // of the queue.
                e.position = mousePosition_;
                // Several wheel events in one frame add up.
                scrollDelta_ = scrollDelta_ + e.wheel;
                break;
            case K::Text:
            case K::Composition: break;
        }
        frame_.push_back(std::move(e));
    }
    // Events from the first one held back onwards stay queued in their order for the next frame.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
}

std::vector<Touch> Input::touches() const {
    // Injected touches replace the real ones entirely; with multi-touch off only the first is
    // given.
    if (!injected.empty()) {
        if (multiTouchEnabled || injected.size() <= 1) return injected;
        return {injected.front()};
    }
    std::vector<Touch> out;
    for (const auto& [id, f] : fingers_) out.push_back(f.touch);
    // The mouse stands in as touch 0 only while no finger is reported.
    if (out.empty() && mouseTouch_) out.push_back(*mouseTouch_);
    return out;
}

}  // namespace tw
