/*
 * Makes the UI toolkit's components, events and value types known to scripts and to the table of
 * component types. Most components are listed twice: ComponentTypes::define names the fields that
 * are stored, defineClass the members a script sees. The two lists are independent, so a new field
 * has to be added to each one that should know it. Where a member has a getter and setter, the
 * script side goes through them, while the stored side points at the data. bindUiTypes is the one
 * entry point and runs the four groups in turn.
 */
#include "platform/ui/UiBinding.h"

#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinder.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiStoredValues.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/ScrollRect.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/Widgets.h"

namespace tw {

namespace {

// Makes one script class out of UiEvent with a given argument list. Invoke takes those same
// arguments from the script, so a UiEvent<bool> is invoked with one boolean.
template <class... Args>
void bindEvent(const std::string& name) {
    using E = UiEvent<Args...>;
    defineClass<E>(name)
        .method("AddListener", [](E& e, ScriptFunction fn) {
            if (!fn) throw std::invalid_argument("AddListener needs a function");
            e.AddScriptListener(fn);
        })
        .method("RemoveListener", [](E& e, ScriptFunction fn) { e.RemoveScriptListener(fn); })
        .method("RemoveAllListeners", &E::RemoveAllListeners)
        .method("Invoke", [](E& e, Args... args) { e.Invoke(args...); })
        .property("listenerCount", [](E& e) { return static_cast<int>(e.listenerCount()); });
}

// Builds a getter for an event that lives inside its widget. It returns the member's address
// together with the widget's liveness, because a script may keep the event after the widget is
// destroyed and the bare address would then dangle. The properties made with it have no setter, so
// a script can add listeners but not replace the event.
template <class W, class... Args>
auto borrow(UiEvent<Args...> W::*member) {
    return [member](W& w) { return Borrowed<UiEvent<Args...>>{&(w.*member), w.liveness()}; };
}

void bindValues() {
    // Vector2 and Color are bound with the other value types (platform/script/ValueTypesBinding.cpp).
    defineClass<UiRectArea>("Rect")
        .property("min", [](UiRectArea& r) { return r.min; })
        .property("max", [](UiRectArea& r) { return r.max; })
        .property("width", [](UiRectArea& r) { return r.size().x; })
        .property("height", [](UiRectArea& r) { return r.size().y; })
        .method("Contains", [](UiRectArea& r, Vec2 p) { return r.contains(p); });
    // The three object properties unwrap their Ref, so a script gets the object itself, or nothing
    // when the Ref is empty, as pointerEnter is after a press that hit no element.
    defineClass<PointerEventData>("PointerEventData")
        .field("pointerId", &PointerEventData::pointerId)
        .field("position", &PointerEventData::position)
        .field("pressPosition", &PointerEventData::pressPosition)
        .field("delta", &PointerEventData::delta)
        .field("dragging", &PointerEventData::dragging)
        .property("pointerPress", [](PointerEventData& d) { return d.pointerPress.get(); })
        .property("pointerDrag", [](PointerEventData& d) { return d.pointerDrag.get(); })
        .property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.get(); });
    defineEnum<TextAnchor>("TextAnchor")
        .value("UpperLeft", TextAnchor::UpperLeft)
        .value("UpperCenter", TextAnchor::UpperCenter)
        .value("UpperRight", TextAnchor::UpperRight)
        .value("MiddleLeft", TextAnchor::MiddleLeft)
        .value("MiddleCenter", TextAnchor::MiddleCenter)
        .value("MiddleRight", TextAnchor::MiddleRight)
        .value("LowerLeft", TextAnchor::LowerLeft)
        .value("LowerCenter", TextAnchor::LowerCenter)
        .value("LowerRight", TextAnchor::LowerRight);
    // Each argument list makes a separate C++ type, so each needs a class name of its own. A
    // widget event with another signature needs its own bindEvent call before a script can use
    // what borrow returns.
    bindEvent<>("UiEvent");
    bindEvent<bool>("UiEventBool");
    bindEvent<float>("UiEventFloat");
    bindEvent<int>("UiEventInt");
    bindEvent<std::string>("UiEventString");
    bindEvent<Vec2>("UiEventVector2");
}

void bindLayout() {
    // These point at the data members themselves, so a value written through them does not pass
    // through the setters that the script properties below use.
    ComponentTypes::define<UiRect>("UiRect")
        .field("anchorMin", &UiRect::anchorMin_)
        .field("anchorMax", &UiRect::anchorMax_)
        .field("pivot", &UiRect::pivot_)
        .field("anchoredPosition", &UiRect::anchoredPosition_)
        .field("sizeDelta", &UiRect::sizeDelta_);
    defineClass<UiRect>("UiRect")
        .base<SceneComponent>()
        .property("anchorMin", &UiRect::anchorMin, &UiRect::setAnchorMin)
        .property("anchorMax", &UiRect::anchorMax, &UiRect::setAnchorMax)
        .property("pivot", &UiRect::pivot, &UiRect::setPivot)
        .property("anchoredPosition", &UiRect::anchoredPosition, &UiRect::setAnchoredPosition)
        .property("sizeDelta", &UiRect::sizeDelta, &UiRect::setSizeDelta)
        .property("rect", &UiRect::canvasRect)
        .property("size", &UiRect::size);
    ComponentTypes::define<Canvas>("Canvas").field("sortingOrder", &Canvas::sortingOrder);
    // scaleFactor has no setter here; it is the factor by which EventSystem::Raycast divides
    // screen pixels to get canvas units.
    defineClass<Canvas>("Canvas").base<SceneComponent>().field("sortingOrder", &Canvas::sortingOrder).property("scaleFactor", &Canvas::scaleFactor);
    ComponentTypes::define<CanvasScaler>("CanvasScaler")
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    defineClass<CanvasScaler>("CanvasScaler")
        .base<SceneComponent>()
        .field("referenceResolution", &CanvasScaler::referenceResolution)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
    ComponentTypes::define<CanvasGroup>("CanvasGroup")
        .field("alpha", &CanvasGroup::alpha)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("interactable", &CanvasGroup::interactable);
    // A script's change to blocksRaycasts acts on the next hit test, because EventSystem reads it
    // afresh each time and does not keep it with the cached hit areas.
    defineClass<CanvasGroup>("CanvasGroup")
        .base<SceneComponent>()
        .field("alpha", &CanvasGroup::alpha)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .field("interactable", &CanvasGroup::interactable);
}

void bindGraphics() {
    // Graphic gets a script class but no stored type of its own; Image, RawImage and Text name it
    // as their base and take its members from it. Reading vertexCount calls mesh(), so it can cost
    // a rebuild of the mesh and is not a mere lookup.
    defineClass<Graphic>("Graphic")
        .base<SceneComponent>()
        .field("color", &Graphic::color)
        .field("raycastTarget", &Graphic::raycastTarget)
        .property("vertexCount", [](Graphic& g) { return static_cast<int>(g.mesh().vertices.size()); })
        .method("SetDirty", &Graphic::setDirty);
    // The stored list names no base, so color and raycastTarget are repeated here, while the
    // script class below has them from Graphic.
    ComponentTypes::define<Image>("Image")
        .field("color", &Image::color)
        .field("raycastTarget", &Image::raycastTarget)
        .field("sprite", &Image::sprite)
        .field("material", &Image::material);
    defineClass<Image>("Image")
        .base<Graphic>()
        .field("sprite", &Image::sprite)
        .field("material", &Image::material)
        .method("SetTexture", [](Image& i, const std::string& name, const std::string& texture) { i.materialTextures[name] = texture; })
        .method("GetTexture", [](Image& i, const std::string& name) -> std::optional<std::string> {
            // Using find leaves the map as it is, where operator[] would add an empty entry for a
            // property that was only asked about. A property that was never set gives no value.
            auto it = i.materialTextures.find(name);
            if (it == i.materialTextures.end()) return std::nullopt;
            return it->second;
        });
    ComponentTypes::define<RawImage>("RawImage").field("color", &RawImage::color).field("texture", &RawImage::texture);
    defineClass<RawImage>("RawImage").base<Graphic>().field("texture", &RawImage::texture).field("uvMin", &RawImage::uvMin).field("uvMax", &RawImage::uvMax);
    // raycastTarget matters here because the Text constructor turns it off: a stored text has to
    // set it to true to start out taking pointer hits.
    ComponentTypes::define<Text>("Text")
        .field("text", &Text::text)
        .field("color", &Text::color)
        .field("fontSize", &Text::fontSize)
        .field("alignment", &Text::alignment)
        .field("supportRichText", &Text::supportRichText)
        .field("raycastTarget", &Text::raycastTarget);
    // preferredWidth is computed from half the font size per character: 10 plain characters at
    // size 14 give 10 * 7 = 70.
    defineClass<Text>("Text")
        .base<Graphic>()
        .field("text", &Text::text)
        .field("fontSize", &Text::fontSize)
        .field("alignment", &Text::alignment)
        .field("supportRichText", &Text::supportRichText)
        .property("preferredWidth", &Text::preferredWidth);
    ComponentTypes::define<Shadow>("Shadow").field("effectColor", &Shadow::effectColor).field("effectDistance", &Shadow::effectDistance);
    ComponentTypes::define<Outline>("Outline").field("effectColor", &Outline::effectColor).field("effectDistance", &Outline::effectDistance);
    defineClass<Shadow>("Shadow")
        .base<SceneComponent>()
        .field("effectColor", &Shadow::effectColor)
        .field("effectDistance", &Shadow::effectDistance)
        .field("useGraphicAlpha", &Shadow::useGraphicAlpha);
    defineClass<Outline>("Outline").base<Shadow>();
}

void bindWidgets() {
    // Button, Toggle, Slider, Dropdown and InputField take interactable from this script class.
    // ScrollRect does not; its base is SceneComponent.
    defineClass<Selectable>("Selectable").base<SceneComponent>().field("interactable", &Selectable::interactable);
    ComponentTypes::define<Button>("Button").field("interactable", &Button::interactable);
    defineClass<Button>("Button").base<Selectable>().property("onClick", borrow(&Button::onClick));
    // isOn_ is written directly, without setIsOn running; a script's assignment to isOn does go
    // through it.
    ComponentTypes::define<Toggle>("Toggle").field("isOn", &Toggle::isOn_).field("interactable", &Toggle::interactable);
    defineClass<Toggle>("Toggle")
        .base<Selectable>()
        .property("isOn", &Toggle::isOn, &Toggle::setIsOn)
        .property("onValueChanged", borrow(&Toggle::onValueChanged));
    // With value_ written as plain data, what is stored does not depend on whether the limits or
    // the value arrive first.
    ComponentTypes::define<Slider>("Slider")
        .field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .field("value", &Slider::value_);
    defineClass<Slider>("Slider")
        .base<Selectable>()
        .field("minValue", &Slider::minValue)
        .field("maxValue", &Slider::maxValue)
        .field("wholeNumbers", &Slider::wholeNumbers)
        .property("value", &Slider::value, &Slider::setValue)
        .property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue)
        .property("onValueChanged", borrow(&Slider::onValueChanged));
    ComponentTypes::define<Dropdown>("Dropdown").field("options", &Dropdown::options).field("value", &Dropdown::value_);
    defineClass<Dropdown>("Dropdown")
        .base<Selectable>()
        .field("options", &Dropdown::options)
        .property("value", &Dropdown::value, &Dropdown::setValue)
        .property("expanded", &Dropdown::expanded)
        .method("Select", &Dropdown::Select)
        .property("onValueChanged", borrow(&Dropdown::onValueChanged));
    ComponentTypes::define<InputField>("InputField").field("text", &InputField::text_);
    defineClass<InputField>("InputField")
        .base<Selectable>()
        .property("text", &InputField::text, &InputField::setText)
        .property("isFocused", &InputField::isFocused)
        .method("Type", &InputField::Type)
        .method("EndEdit", &InputField::EndEdit)
        .property("onValueChanged", borrow(&InputField::onValueChanged))
        .property("onEndEdit", borrow(&InputField::onEndEdit));
    ComponentTypes::define<ScrollRect>("ScrollRect")
        .field("content", &ScrollRect::content)
        .field("viewport", &ScrollRect::viewport)
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate);
    // content and viewport are held as Ref<UiRect>, so the getters unwrap them and the setters
    // wrap the pointer again; assigning a null pointer leaves an empty Ref.
    defineClass<ScrollRect>("ScrollRect")
        .base<SceneComponent>()
        .property("content", [](ScrollRect& s) { return s.content.get(); }, [](ScrollRect& s, UiRect* r) { s.content = Ref<UiRect>(r); })
        .property("viewport", [](ScrollRect& s) { return s.viewport.get(); }, [](ScrollRect& s, UiRect* r) { s.viewport = Ref<UiRect>(r); })
        .field("horizontal", &ScrollRect::horizontal)
        .field("vertical", &ScrollRect::vertical)
        .field("inertia", &ScrollRect::inertia)
        .field("decelerationRate", &ScrollRect::decelerationRate)
        .property("velocity", &ScrollRect::velocity, &ScrollRect::setVelocity)
        .property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition)
        .property("dragging", &ScrollRect::dragging)
        .method("StopMovement", &ScrollRect::StopMovement)
        .property("onValueChanged", borrow(&ScrollRect::onValueChanged));
    ComponentTypes::define<EventSystem>("EventSystem");
    // The pointer methods take x and y as two numbers, in screen pixels, and call the same
    // operations as touches do. Update does not track a press injected here, so the script has to
    // send the PointerUp itself. defaults(-1) repeats the default argument from the header, which
    // a pointer to a member function does not carry.
    defineClass<EventSystem>("EventSystem")
        .base<SceneComponent>()
        .staticProperty("current", &EventSystem::current)
        .method("PointerDown", [](EventSystem& e, int id, float x, float y) { e.PointerDown(id, {x, y}); })
        .method("PointerMove", [](EventSystem& e, int id, float x, float y) { e.PointerMove(id, {x, y}); })
        .method("PointerUp", [](EventSystem& e, int id, float x, float y) { e.PointerUp(id, {x, y}); })
        .method("Click", [](EventSystem& e, int id, float x, float y) { e.Click(id, {x, y}); })
        .method("Raycast", [](EventSystem& e, float x, float y) { return e.Raycast({x, y}); })
        .method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject, defaults(-1))
        .property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject);
}

}  // namespace

// Values, enumerations and events come first because the later classes expose members of these
// types. Within a group, a base class bound here comes before the classes that name it.
void bindUiTypes() {
    bindValues();
    bindLayout();
    bindGraphics();
    bindWidgets();
}

}  // namespace tw
