#pragma once
// The interactive widgets: Button, Toggle, Slider, Dropdown and InputField, each a Selectable that
// the event system can select and that ignores input while not interactable. Setting a value from
// code or from input fires the widget's onValueChanged only when the value changes; the quiet
// setters (used while a scene file loads, and by scripts' ...WithoutNotify) fire nothing.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/engine/Input.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/PointerEvents.h"
#include "platform/uikit/UiEvent.h"

namespace tw {

class UiRect;

class Selectable : public SceneComponent {
public:
    bool interactable = true;
    // Whether input may reach it: interactable, active and enabled, and no parent group forbids it.
    bool acceptsInput() const;
    virtual void OnSelect() {}
    virtual void OnDeselect() {}
};

class Button : public Selectable, public PointerClickHandler {
public:
    UiEvent<> onClick;
    void OnPointerClick(PointerEventData&) override;
};

class Toggle : public Selectable, public PointerClickHandler {
public:
    UiEvent<bool> onValueChanged;
    bool isOn() const { return isOn_; }
    void setIsOn(bool on);
    void setIsOnQuietly(bool on) { isOn_ = on; }
    void OnPointerClick(PointerEventData&) override;

private:
    bool isOn_ = false;
};

// A Slider shows its value through `fillRect` when it has one: the fill's horizontal anchors run
// from 0 to the normalized value, so a fill authored with a zero sizeDelta covers that share of its
// parent (an empty bar at the minimum, a full one at the maximum). Every setter of the value, of
// the range and of the fill lays the fill out again; after changing minValue or maxValue from host
// code, set the value (or call refreshFill).
class Slider : public Selectable, public PointerDownHandler, public DragHandler {
public:
    UiEvent<float> onValueChanged;
    float minValue = 0, maxValue = 1;
    bool wholeNumbers = false;
    Ref<UiRect> fillRect;
    float value() const { return value_; }
    void setValue(float v);
    void setValueQuietly(float v);
    float normalizedValue() const;
    void setNormalizedValue(float v);
    void setFillRect(UiRect* fill);
    void refreshFill();
    // Input moves the value to where the pointer lies along the slider's width.
    void OnPointerDown(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEnable() override { refreshFill(); }

private:
    float value_ = 0;
    float clampValue(float v) const;
    void setFromPointer(const PointerEventData& data);
};

class Dropdown : public Selectable, public PointerClickHandler {
public:
    UiEvent<int> onValueChanged;
    std::vector<std::string> options;
    int value() const { return value_; }
    void setValue(int index);
    void setValueQuietly(int index);
    bool expanded() const { return expanded_; }
    // A click opens the option list, or closes it; Select picks an option and closes it.
    void OnPointerClick(PointerEventData&) override;
    void Select(int index);
    void OnDeselect() override { expanded_ = false; }

private:
    int clampIndex(int index) const;
    int value_ = 0;
    bool expanded_ = false;
};

// An editable line of text. While focused (selected by a click or SetSelectedGameObject) it takes
// the keyboard from the event system: committed text is inserted at the caret (replacing the
// selection), the input method's composition is shown at the caret until it is committed or
// cancelled, Backspace and Delete remove a character (or the selection), the arrows, Home and End
// move the caret (Shift extends the selection), Control with A, C, X and V selects all, copies,
// cuts and pastes through Input's clipboard, and Return ends the edit. Positions are byte offsets
// into the UTF-8 text, always on a character's first byte. With a textComponent the field shows
// its text (with the composition) in that label.
class InputField : public Selectable, public PointerClickHandler {
public:
    UiEvent<std::string> onValueChanged;
    UiEvent<std::string> onEndEdit;
    Ref<Text> textComponent;
    const std::string& text() const { return text_; }
    void setText(const std::string& text);
    void setTextQuietly(const std::string& text);
    bool isFocused() const { return focused_; }
    // Typing while focused inserts at the caret, one change event per call.
    void Type(const std::string& characters);
    // The input method's text being composed, shown at the caret; empty ends the composition.
    void Compose(const std::string& characters);
    const std::string& compositionString() const { return composition_; }
    // The text as shown: the composition inside the text at the caret.
    std::string displayText() const;
    // An editing key while focused (Backspace, Delete, arrows, Home, End, Return; with Control:
    // A, C, X, V).
    void Key(KeyCode key, bool control, bool shift);
    int caretPosition() const { return static_cast<int>(caret_); }
    void setCaretPosition(int position);
    // The selection as [begin, end) byte offsets; empty when begin == end.
    int selectionBegin() const { return static_cast<int>(std::min(caret_, anchor_)); }
    int selectionEnd() const { return static_cast<int>(std::max(caret_, anchor_)); }
    // Ends editing: onEndEdit with the text; also when the field loses the selection.
    void EndEdit();
    void OnPointerClick(PointerEventData&) override;
    void OnSelect() override;
    void OnDeselect() override;

private:
    void edit(std::string text, std::size_t caret);
    void eraseSelection(std::string& text, std::size_t& caret) const;
    void show();
    std::string text_;
    std::string composition_;
    std::size_t caret_ = 0, anchor_ = 0;
    bool focused_ = false;
};

}  // namespace tw
