#include "platform/uikit/Widgets.h"

#include <cmath>

#include "platform/engine/SceneObject.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/UiRect.h"

namespace tw {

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

float Slider::clampValue(float v) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    v = std::clamp(v, lo, hi);
    return wholeNumbers ? std::round(v) : v;
}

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

float Slider::normalizedValue() const { return maxValue == minValue ? 0 : (value_ - minValue) / (maxValue - minValue); }

void Slider::setFillRect(UiRect* fill) {
    fillRect = Ref<UiRect>(fill);
    refreshFill();
}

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
    UiRectArea area = rect->localRect();
    float width = area.size().x;
    if (p && width > 0) setNormalizedValue((p->x - area.min.x) / width);
}

void Slider::OnPointerDown(PointerEventData& data) { setFromPointer(data); }
void Slider::OnDrag(PointerEventData& data) { setFromPointer(data); }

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
    expanded_ = false;
    setValue(index);
}

void InputField::setText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    onValueChanged.Invoke(text_);
}

void InputField::Type(const std::string& characters) {
    if (!focused_ || characters.empty() || !acceptsInput()) return;
    setText(text_ + characters);
}

void InputField::EndEdit() {
    if (!focused_) return;
    focused_ = false;
    onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData&) {
    if (!acceptsInput()) return;
    if (auto* events = EventSystem::current()) events->SetSelectedGameObject(&sceneObject());
    focused_ = true;
}

void InputField::OnDeselect() { EndEdit(); }

}  // namespace tw
