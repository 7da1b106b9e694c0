/*
 * Turns clicks, drags, keys and typed text into widget state and tells listeners about real
 * changes. The pointer handlers check acceptsInput and then use the same setters as host code, so
 * clamping and the test for a change sit in one place. State is stored before an event fires, so a
 * listener reads the new value and may set it again without a loop. InputField works on a copy of
 * its text, which edit() stores, shows and announces; its caret and anchor bound the selection and
 * are equal when nothing is selected.
 */
#include "platform/uikit/Widgets.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/UiRect.h"

namespace tw {

// One non-interactable group anywhere up the chain, the object itself included, blocks input; an
// interactable group nearer by does not override it.
bool Selectable::acceptsInput() const {
    if (!interactable || !isActiveAndEnabled()) return false;
    for (const SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* group = o->getComponent<CanvasGroup>(); group && !group->interactable) return false;
    return true;
}

void Button::OnPointerClick(PointerEventData&) {
    if (acceptsInput()) onClick.Invoke();
}

void Toggle::setIsOn(bool on) {
    if (on == isOn_) return;
    isOn_ = on;
    onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (acceptsInput()) setIsOn(!isOn_);
}

// The bounds are put in order first because std::clamp requires the low one not to exceed the high
// one, and a range may run backwards.
float Slider::clampValue(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

// The fill is refreshed even when the value stays the same, since the range may have changed and
// with it the share.
void Slider::setValue(float v) {
    v = clampValue(v);
    bool changed = v != value_;
    value_ = v;
    refreshFill();
    if (changed) onValueChanged.Invoke(v);
}

void Slider::setValueQuietly(float v) {
    value_ = clampValue(v);
    refreshFill();
}

// An empty range gives 0 instead of dividing by zero.
float Slider::normalizedValue() const { return maxValue == minValue ? 0 : (value_ - minValue) / (maxValue - minValue); }

void Slider::setFillRect(UiRect* fill) {
    fillRect = Ref<UiRect>(fill);
    refreshFill();
}

// With a range of 10 to 20 and a value of 15 the share is 0.5, so the fill's right anchor sits
// halfway across its parent. The vertical anchors keep their authored values.
void Slider::refreshFill() {
    UiRect* fill = fillRect.get();
    if (!fill) return;
    float share = clamp01(normalizedValue());
    // Only a change moves the fill: an unchanged bar leaves the UI layout as it was.
    if (fill->anchorMin().x != 0) fill->setAnchorMin({0, fill->anchorMin().y});
    if (fill->anchorMax().x != share) fill->setAnchorMax({share, fill->anchorMax().y});
}

void Slider::setNormalizedValue(float v) { setValue(minValue + (maxValue - minValue) * clamp01(v)); }

void Slider::setFromPointer(const PointerEventData& data) {
    auto* rect = sceneObject().getComponent<UiRect>();
    if (!rect || !acceptsInput()) return;
    Canvas* canvas = rect->canvas();
    // Along the slider's own width, also inside a scaled or rotated parent.
    auto p = rect->canvasToLocal(canvas ? canvas->screenToCanvas(data.position) : data.position);
    // The local origin is the pivot, so the left edge is subtracted. At width 200 and pivot 0.5
    // the edge is -100, and a pointer at 50 gives 150 / 200 = 0.75. A flattened slider has no
    // local point and keeps its value.
    UiRectArea area = rect->localRect();
    float width = area.size().x;
    if (p && width > 0) setNormalizedValue((p->x - area.min.x) / width);
}

void Slider::OnPointerDown(PointerEventData& data) { setFromPointer(data); }
void Slider::OnDrag(PointerEventData& data) { setFromPointer(data); }

// The empty case comes first because the upper bound would be -1. Options must therefore be filled
// before the value is set: with no options every index becomes 0, and with three, index 7 becomes
// 2.
int Dropdown::clampIndex(int index) const {
    return options.empty() ? 0 : std::clamp(index, 0, static_cast<int>(options.size()) - 1);
}

void Dropdown::setValueQuietly(int index) { value_ = clampIndex(index); }

void Dropdown::setValue(int index) {
    index = clampIndex(index);
    if (index == value_) return;
    value_ = index;
    onValueChanged.Invoke(index);
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (acceptsInput()) expanded_ = !expanded_;
}

void Dropdown::Select(int index) {
    // Closed before the event fires, so a listener sees the list already shut, even when the
    // choice is unchanged.
    expanded_ = false;
    setValue(index);
}

namespace {

// UTF-8 bytes of the form 10xxxxxx continue a character; stepping over them keeps positions on
// first bytes.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// For a one-byte letter followed by a two-byte one, position 3 steps back over byte 2 to 1, and
// nextChar leads from 1 to 3 again.
std::size_t previousChar(const std::string& s, std::size_t at) {
    if (at == 0) return 0;
    --at;
    while (at > 0 && continuation(s[at])) --at;
    return at;
}

std::size_t nextChar(const std::string& s, std::size_t at) {
    if (at >= s.size()) return s.size();
    ++at;
    while (at < s.size() && continuation(s[at])) ++at;
    return at;
}

// A single line: line breaks in pasted text become spaces.
std::string oneLine(std::string text) {
    // Carriage returns go first, so a CR LF pair becomes one space and not two.
    std::erase(text, '\r');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

}  // namespace

void InputField::setText(const std::string& text) {
    std::string before = text_;
    setTextQuietly(text);
    if (text_ != before) onValueChanged.Invoke(text_);
}

void InputField::setTextQuietly(const std::string& text) {
    text_ = text;
    // Old offsets may lie past the end of the new text, so the caret moves to its end and the
    // selection is dropped.
    caret_ = anchor_ = text_.size();
    show();
}

void InputField::edit(std::string text, std::size_t caret) {
    // Compared before the move below empties the argument. The label is updated before listeners
    // run.
    bool changed = text != text_;
    text_ = std::move(text);
    caret_ = anchor_ = caret;
    show();
    if (changed) onValueChanged.Invoke(text_);
}

// Expects a copy of text_, as the offsets come from the fields. Without a selection it erases
// nothing and returns the current caret, so Type can call it unconditionally.
void InputField::eraseSelection(std::string& text, std::size_t& caret) const {
    std::size_t begin = std::min(caret_, anchor_), end = std::max(caret_, anchor_);
    text.erase(begin, end - begin);
    caret = begin;
}

void InputField::show() {
    if (Text* label = textComponent.get()) label->text = displayText();
}

std::string InputField::displayText() const {
    if (composition_.empty()) return text_;
    return text_.substr(0, caret_) + composition_ + text_.substr(caret_);
}

void InputField::setCaretPosition(int position) {
    std::size_t at = static_cast<std::size_t>(std::clamp(position, 0, static_cast<int>(text_.size())));
    while (at > 0 && at < text_.size() && continuation(text_[at])) --at;
    caret_ = anchor_ = at;
}

void InputField::Type(const std::string& characters) {
    if (!focused_ || characters.empty() || !acceptsInput()) return;
    // Committed text replaces the composition; left in place, it would be shown beside the typed
    // text.
    composition_.clear();
    std::string text = text_;
    std::size_t caret = caret_;
    eraseSelection(text, caret);
    std::string typed = oneLine(characters);
    // Typing "x" over bytes 1 to 3 of "abcd" gives "axd" with the caret at 2.
    text.insert(caret, typed);
    edit(std::move(text), caret + typed.size());
}

void InputField::Compose(const std::string& characters) {
    if (!focused_ || !acceptsInput()) return;
    composition_ = oneLine(characters);
    show();
}

void InputField::Key(KeyCode key, bool control, bool shift) {
    if (!focused_ || !acceptsInput()) return;
    std::size_t begin = std::min(caret_, anchor_), end = std::max(caret_, anchor_);
    // With Shift the anchor stays put, so the selection grows or shrinks from it; otherwise both
    // ends move together.
    auto moveTo = [&](std::size_t at) {
        caret_ = at;
        if (!shift) anchor_ = at;
    };
    std::string text = text_;
    std::size_t caret = caret_;
    if (control) {
        switch (key) {
            case KeyCode::A:
                anchor_ = 0;
                caret_ = text_.size();
                return;
            case KeyCode::C:
                if (end > begin) engine().input.setClipboard(text_.substr(begin, end - begin));
                return;
            case KeyCode::X:
                if (end == begin) return;
                engine().input.setClipboard(text_.substr(begin, end - begin));
                eraseSelection(text, caret);
                edit(std::move(text), caret);
                return;
            case KeyCode::V: Type(engine().input.clipboard()); return;
            // Other keys held with Control fall through and act as they do without it.
            default: break;
        }
    }
    switch (key) {
        case KeyCode::Backspace:
        case KeyCode::Delete:
            if (end > begin) {
                eraseSelection(text, caret);
            } else if (key == KeyCode::Backspace) {
                if (caret == 0) return;
                caret = previousChar(text, caret);
                // Only the local caret has moved, so caret_ still marks the end of the character
                // and the difference is its length in bytes.
                text.erase(caret, caret_ - caret);
            } else {
                if (caret >= text.size()) return;
                text.erase(caret, nextChar(text, caret) - caret);
            }
            edit(std::move(text), caret);
            return;
        case KeyCode::LeftArrow:
            // Without Shift, an arrow first collapses a selection to its edge on that side instead
            // of moving by a character.
            moveTo(!shift && end > begin ? begin : previousChar(text_, caret_));
            return;
        case KeyCode::RightArrow:
            moveTo(!shift && end > begin ? end : nextChar(text_, caret_));
            return;
        case KeyCode::Home:
        case KeyCode::UpArrow: moveTo(0); return;
        case KeyCode::End:
        case KeyCode::DownArrow: moveTo(text_.size()); return;
        case KeyCode::Return: EndEdit(); return;
        default: return;
    }
}

void InputField::EndEdit() {
    if (!focused_) return;
    // Cleared before the event, so onEndEdit fires once per edit: a deselection after Return, or
    // one caused by a listener, returns at the check above.
    focused_ = false;
    composition_.clear();
    show();
    onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData&) {
    if (!acceptsInput()) return;
    if (auto* events = EventSystem::current()) events->SetSelectedGameObject(&sceneObject());
    // Focuses the field even when there is no event system; if selecting it has already done so,
    // this call returns at once and leaves the caret alone.
    OnSelect();
}

void InputField::OnSelect() {
    if (focused_) return;
    focused_ = true;
    caret_ = anchor_ = text_.size();
}

void InputField::OnDeselect() { EndEdit(); }

}  // namespace tw
