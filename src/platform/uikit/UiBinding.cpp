/*
 * Registers the UI types with the script binder: value types, enums, events, layout, graphics,
 * widgets, the event system and layout groups. bindUiTypes is the one entry point; it runs the
 * group functions once per process, starting with the values and events that the later classes
 * use. Members that need no care are bound directly, while lambdas adapt the rest: they unwrap Ref
 * handles to plain pointers, build a Vec2 from separate numbers, or accept several script types
 * for one property. Widget events are lent to scripts rather than copied, through borrow. Where a
 * setter would notify listeners, a quiet setter is given for authored values.
 */
#include "platform/uikit/UiBinding.h"

#include <variant>

#include "platform/graphics/Camera.h"
#include "platform/binding/ClassBinder.h"
#include "platform/uikit/Canvas.h"
#include "platform/engine/StoredMath.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/LayoutGroup.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/UiRect.h"
#include "platform/uikit/Widgets.h"
#include "platform/engine/Engine.h"
#include "platform/text/Font.h"

namespace tw {

namespace {

// Registers one UiEvent instantiation under a script name. The argument pack shapes Invoke: with
// no arguments the script's Invoke takes none, with Vec2 it takes one vector. Each argument list
// makes a separate C++ type, so an event with a new signature needs its own bindEvent call before
// scripts can use it.
template <class... Args>
void bindEvent(const std::string& name) {
    using E = UiEvent<Args...>;
    defineClass<E>(name)
        .method("AddListener", [](E& e, ScriptFunction fn) {
            // An empty function is refused here, where the script's mistake is made, rather than
            // surfacing later when the event fires. RemoveListener has no such check and passes on
            // what it gets.
            if (!fn) throw std::invalid_argument("AddListener needs a function");
            e.AddScriptListener(fn);
        }, doc("", {"fn"}))
        .method("RemoveListener", [](E& e, ScriptFunction fn) { e.RemoveScriptListener(fn); }, doc("", {"fn"}))
        .method("RemoveAllListeners", &E::RemoveAllListeners)
        .method("Invoke", [](E& e, Args... args) { e.Invoke(args...); }, doc("Calls every listener."))
        .property("listenerCount", [](E& e) { return static_cast<int>(e.listenerCount()); })
        .describe("A widget's event: listeners are called in the order added.");
}

// Makes the getter for an event that is a member of a widget. W and the event's arguments are
// deduced from the member pointer, so callers write just borrow(&Button::onClick). The properties
// made with it have no setter: a script can add or remove listeners but can't replace the event
// itself.
template <class W, class... Args>
auto borrow(UiEvent<Args...> W::*member) {
    // The member pointer is captured by value because the getter is kept long after borrow has
    // returned. The result holds the address of the event inside the widget, so listeners added
    // through it reach the real event and not a copy. That address is good only while the widget
    // exists, which is why the widget's liveness goes with it.
    return [member](W& w) { return Borrowed<UiEvent<Args...>>{&(w.*member), w.liveness()}; };
}

// Text.font takes a font's name or a Font.
void setTextFont(Text& text, const ScriptRef& value) {
    lua_State* L = value.state();
    // Without a state there is no Lua stack to push on, so this case has to be settled before the
    // Lua calls below.
    if (!L) {  // nil
        text.font.clear();
        return;
    }
    value.push(L);
    // The absolute index keeps naming the pushed value even if a conversion puts more on the
    // stack, which -1 would not.
    int top = lua_gettop(L);
    // Takes the pushed value off again on every way out, including a C++ exception thrown by the
    // conversion below. It pops exactly one slot, so code added between here and the end must
    // leave the stack at the height it found.
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    // The type is compared with LUA_TSTRING because lua_isstring also accepts numbers, and
    // lua_tostring would then turn the number into a string in place. The characters belong to Lua
    // and are sure to last only while the value is on the stack, so they are stored before the
    // guard pops it. A Font object is reduced to its name, which is all the label keeps; a null
    // Font clears the name.
    if (lua_isnil(L, top)) text.font.clear();
    else if (lua_type(L, top) == LUA_TSTRING) text.font = lua_tostring(L, top);
    else if (auto font = Stack<std::shared_ptr<Font>>::get(L, top)) text.font = font->name();
    else text.font.clear();
}

// Image.sprite takes a sprite's name or a Sprite object (as TransToSprite makes).
void setImageSprite(Image& image, const ScriptRef& value) {
    lua_State* L = value.state();
    if (!L) return;
    value.push(L);
    int top = lua_gettop(L);
    // The same guard as in setTextFont: one push above, one pop on every exit.
    struct Pop {
        lua_State* L;
        ~Pop() { lua_pop(L, 1); }
    } pop{L};
    if (lua_isnil(L, top)) {
        image.sprite.clear();
        image.overrideSprite.reset();
    } else if (lua_type(L, top) == LUA_TSTRING) {
        image.sprite = lua_tostring(L, top);
        // The override is drawn in preference to the name and is also what the getter returns
        // first, so a Sprite left over from an earlier assignment would hide the name just set.
        image.overrideSprite.reset();
    } else {
        // The sprite name is left as it was. After sprite = "a" and then sprite = someSprite, the
        // property reads as the object; once overrideSprite is emptied it reads "a" again. A null
        // result from the conversion likewise leaves the name in effect.
        image.overrideSprite = Stack<std::shared_ptr<Sprite>>::get(L, top);
    }
}

void bindValues() {
    // Vector2 and Color are bound with the other value types (platform/binding/ValueTypesBinding.cpp).
    defineClass<UiRectArea>("Rect")
        .staticMethod("New", [](float x, float y, float width, float height) { return UiRectArea{{x, y}, {x + width, y + height}}; },
                      doc("The rectangle from (x, y) of that width and height.", {"x", "y", "width", "height"}))
        .property("x", [](UiRectArea& r) { return r.min.x; })
        .property("y", [](UiRectArea& r) { return r.min.y; })
        .property("min", [](UiRectArea& r) { return r.min; })
        .property("max", [](UiRectArea& r) { return r.max; })
        .property("width", [](UiRectArea& r) { return r.size().x; })
        .property("height", [](UiRectArea& r) { return r.size().y; })
        .method("Contains", [](UiRectArea& r, Vec2 p) { return r.contains(p); }, doc("", {"point"}))
        .describe("A rectangle from min to max.");
    // The handlers take this object by reference, so what a script changes in a bound field is
    // changed for whoever reads the same object next. The three object properties have getters
    // only, and unwrap their handle at each read, so a script gets the object itself and can't
    // redirect the press or the drag.
    defineClass<PointerEventData>("PointerEventData")
        .field("pointerId", &PointerEventData::pointerId)
        .field("position", &PointerEventData::position)
        .field("pressPosition", &PointerEventData::pressPosition)
        .field("delta", &PointerEventData::delta)
        .field("dragging", &PointerEventData::dragging)
        .property("pointerPress", [](PointerEventData& d) { return d.pointerPress.get(); })
        .property("pointerDrag", [](PointerEventData& d) { return d.pointerDrag.get(); })
        .property("pointerEnter", [](PointerEventData& d) { return d.pointerEnter.get(); })
        .describe("One pointer's state, passed to pointer event handlers.");
    defineEnum<CanvasRenderMode>("RenderMode")
        .value("ScreenSpaceOverlay", CanvasRenderMode::ScreenSpaceOverlay)
        .value("ScreenSpaceCamera", CanvasRenderMode::ScreenSpaceCamera);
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
    // Both wrap enums have an Overflow, but they are separate C++ types, so each is registered by
    // itself and the two values don't stand in for each other.
    defineEnum<HorizontalWrapMode>("HorizontalWrapMode").value("Wrap", HorizontalWrapMode::Wrap).value("Overflow", HorizontalWrapMode::Overflow);
    defineEnum<VerticalWrapMode>("VerticalWrapMode").value("Truncate", VerticalWrapMode::Truncate).value("Overflow", VerticalWrapMode::Overflow);
    // One registration for each event signature that is exposed. UiEventVector2, for one, is the
    // type behind ScrollRect's onValueChanged.
    bindEvent<>("UiEvent");
    bindEvent<bool>("UiEventBool");
    bindEvent<float>("UiEventFloat");
    bindEvent<int>("UiEventInt");
    bindEvent<std::string>("UiEventString");
    bindEvent<Vec2>("UiEventVector2");
}

// Binds the rectangle and the canvas classes. They come after bindValues because UiRect.rect hands
// out a Rect and Canvas.renderMode uses the RenderMode enum registered there.
void bindLayout() {
    // The five layout inputs go through UiRect's setters rather than straight into fields, so a
    // script's write takes the same path as one from C++. The results, rect and size, can only be
    // read; to change them a script changes the inputs. Since size is taken before the object's
    // scale, a rectangle 100 wide still reads 100 when its object is scaled by 2.
    defineClass<UiRect>("UiRect").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("anchorMin", &UiRect::anchorMin, &UiRect::setAnchorMin, authored)
        .property("anchorMax", &UiRect::anchorMax, &UiRect::setAnchorMax, authored)
        .property("pivot", &UiRect::pivot, &UiRect::setPivot, authored)
        .property("anchoredPosition", &UiRect::anchoredPosition, &UiRect::setAnchoredPosition, authored)
        .property("sizeDelta", &UiRect::sizeDelta, &UiRect::setSizeDelta, authored)
        .property("rect", &UiRect::canvasRect, doc("The rectangle in canvas units."))
        .property("size", &UiRect::size, doc("The rectangle's size, before the object's scale."))
        .describe("The rectangle of a UI element, anchored inside its parent's rectangle.");
    // A script passes a plain Camera, which the setter wraps in a Ref and the getter unwraps. The
    // camera matters only in the ScreenSpaceCamera mode. scaleFactor can't be written: at 2 pixels
    // per unit a screen 1920 pixels wide gives a canvas 960 units wide.
    defineClass<Canvas>("Canvas").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("sortingOrder", &Canvas::sortingOrder, authored)
        .field("renderMode", &Canvas::renderMode, authored, doc("Over every camera, or drawn by worldCamera."))
        .property("worldCamera", [](Canvas& c) { return c.worldCamera.get(); }, [](Canvas& c, Camera* cam) { c.worldCamera = Ref<Camera>(cam); },
                  doc("The camera that draws a ScreenSpaceCamera canvas."))
        .property("scaleFactor", &Canvas::scaleFactor, doc("Screen pixels per canvas unit."))
        .describe("The root of a UI tree: its rectangle covers the screen in canvas units.");
    // The match value matters when the screen's shape differs from the reference. With a reference
    // of 1000 by 500 on a screen of 2000 by 500, the width has doubled and the height has not
    // changed, so 0 follows the doubling, 1 keeps the scale, and values between lie between the
    // two.
    defineClass<CanvasScaler>("CanvasScaler").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("referenceResolution", &CanvasScaler::referenceResolution, authored)
        .field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight, authored,
               doc("0 scales with the width, 1 with the height, between them a blend."))
        .describe("Scales its canvas from a reference resolution to the screen.");
    // These are plain fields, so a write runs no CanvasGroup method; whatever applies the group
    // has to read the values when it needs them.
    defineClass<CanvasGroup>("CanvasGroup").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("alpha", &CanvasGroup::alpha, authored)
        .field("blocksRaycasts", &CanvasGroup::blocksRaycasts, authored)
        .field("interactable", &CanvasGroup::interactable, authored)
        .describe("Fades its subtree and can keep it from taking input.");
}

// Binds the drawn elements, with Graphic ahead of the classes that name it as their base, and
// Shadow ahead of Outline.
void bindGraphics() {
    // Registered without the component() mark that Image, RawImage and Text carry. Scripts reach
    // color and raycastTarget on those three through the base. vertexCount counts whatever mesh()
    // returns at the moment of reading.
    defineClass<Graphic>("Graphic").finiteNumbers()
        .base<SceneComponent>()
        .field("color", &Graphic::color, authored)
        .field("raycastTarget", &Graphic::raycastTarget, authored, doc("Whether pointer hits can land on it."))
        .property("vertexCount", [](Graphic& g) { return static_cast<int>(g.mesh().vertices.size()); })
        .method("SetDirty", &Graphic::setDirty, doc("Rebuilds the mesh before the next draw."))
        .describe("A drawn UI element: the base of images and texts.");
    // The sprite property has three accessors. Reading may give a name or an object, hence the
    // variant. A script's write goes through setImageSprite, which tells the two apart. An
    // authored value is a name, so it is stored directly and leaves any override alone.
    // overrideSprite and customMaterial aren't authored, because they hold objects that a script
    // supplies while running.
    defineClass<Image>("Image").finiteNumbers()
        .base<Graphic>()
        .component()
        .property("sprite", [](Image& i) -> std::variant<std::string, std::shared_ptr<Sprite>> {
            // The override is tested first so that the property reads as what is drawn.
            if (i.overrideSprite) return i.overrideSprite;
            // With neither set this is an empty string rather than nil, so a script that asks
            // whether an image has a sprite must compare with "".
            return i.sprite;
        }, [](Image& i, ScriptRef value) { setImageSprite(i, value); },
                  authoredVia([](Image& i, const std::string& name) { i.sprite = name; }),
                  doc("A sprite name (TextureLibrary) or a Sprite; nil clears both."))
        .field("material", &Image::material, authored)
        .field("overrideSprite", &Image::overrideSprite, doc("A Sprite drawn instead of the named sprite."))
        .field("customMaterial", &Image::customMaterial, doc("A Material drawn with instead of the named shader and textures."))
        .method("SetTexture", [](Image& i, const std::string& name, const std::string& texture) { i.materialTextures[name] = texture; },
                doc("Sets a texture property of the image's material.", {"name", "texture"}))
        .method("GetTexture", [](Image& i, const std::string& name) -> std::optional<std::string> {
            // find is used because operator[] would add an empty entry for a name that was merely
            // asked about. SetTexture does use operator[], so setting a name a second time
            // replaces its texture.
            auto it = i.materialTextures.find(name);
            if (it == i.materialTextures.end()) return std::nullopt;
            return it->second;
        }, doc("A texture property of the image's material, or nil.", {"name"}))
        .describe("Draws a sprite.");
    // The two corners are in texture coordinates, so uvMin (0, 0) with uvMax (0.5, 1) shows the
    // left half of the texture at its full height.
    defineClass<RawImage>("RawImage").finiteNumbers()
        .base<Graphic>()
        .component()
        .field("texture", &RawImage::texture, authored)
        .field("uvMin", &RawImage::uvMin, authored)
        .field("uvMax", &RawImage::uvMax, authored)
        .describe("Draws a texture, or the part of it between uvMin and uvMax.");
    // A shared object rather than a component, so it has no component base. Load and FromBytes
    // look up the FontLibrary when they are called, not when they are bound: binding needs no
    // running engine, but calling them does.
    defineClass<Font>("Font")
        .staticMethod("Load", [](const std::string& name) { return Font::load(Engine::current().service<FontLibrary>(), name); },
                      doc("A font file (a path, or one relative to the package's StreamingAssets folder) or an installed font family.",
                          {"name"}))
        .staticMethod("FromBytes", [](const std::string& name, const ScriptBytes& bytes) -> std::shared_ptr<Font> {
            // The bytes are copied into a vector of their own, which also converts them to
            // unsigned; the script's buffer is only read and stays the script's.
            return Font::fromBytes(Engine::current().service<FontLibrary>(), name, std::vector<std::uint8_t>(bytes.data.begin(), bytes.data.end()));
        }, doc("A font read from the bytes of a TrueType or OpenType file (a bundle's asset), known to labels by name.", {"name", "bytes"}))
        .property("name", &Font::name, doc("The name labels know it by."))
        .property("path", &Font::path, doc("The file it was read from (its name, for a font from bytes)."))
        .method("HasCharacters", &Font::hasCharacters, doc("Whether the font itself, not its fallbacks, has every character of text.", {"text"}))
        .describe("A font for labels: a file of the package, a bundle's font bytes or an installed family.");
    // The font property isn't symmetric: it accepts a Font or a name but always reads as the name.
    // After assigning a Font called "Title" it reads "Title", so comparing it with the Font object
    // doesn't work. Authored values are names and skip setTextFont. The preferred sizes are
    // measured from the text and can't be set.
    defineClass<Text>("Text").finiteNumbers()
        .base<Graphic>()
        .component()
        .field("text", &Text::text, authored)
        .property("font", [](Text& t) { return t.font; }, [](Text& t, ScriptRef value) { setTextFont(t, value); },
                  authoredVia([](Text& t, const std::string& name) { t.font = name; }),
                  doc("A Font, or a font's name: a font file (a path, or one relative to the package's StreamingAssets folder) or an "
                      "installed font family; empty or nil for the package's default font. Reads as the font's name. Characters the "
                      "font lacks come from the fallback fonts."))
        .field("fontSize", &Text::fontSize, authored)
        .field("lineSpacing", &Text::lineSpacing, authored, doc("Line height as a multiple of the font's."))
        .field("alignment", &Text::alignment, authored)
        .field("supportRichText", &Text::supportRichText, authored)
        .field("horizontalOverflow", &Text::horizontalOverflow, authored, doc("Wrap lines at the label's width, or let them run past it."))
        .field("verticalOverflow", &Text::verticalOverflow, authored, doc("Cut off lines below the label, or let them run past it."))
        .field("resizeTextForBestFit", &Text::resizeTextForBestFit, authored,
               doc("Uses the largest size from resizeTextMinSize to resizeTextMaxSize at which the text fits."))
        .field("resizeTextMinSize", &Text::resizeTextMinSize, authored)
        .field("resizeTextMaxSize", &Text::resizeTextMaxSize, authored)
        .field("ellipsis", &Text::ellipsis, authored, doc("Ends the last line shown in an ellipsis when lines below are cut off."))
        .property("preferredWidth", &Text::preferredWidth, doc("The width the text needs on one line."))
        .property("preferredHeight", &Text::preferredHeight, doc("The height the text needs in the label's width."))
        .describe("A text label.");
    defineClass<Shadow>("Shadow").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("effectColor", &Shadow::effectColor, authored)
        .field("effectDistance", &Shadow::effectDistance, authored)
        .field("useGraphicAlpha", &Shadow::useGraphicAlpha, authored, doc("Whether the graphic's alpha multiplies the effect's."))
        .describe("Draws a copy of its graphic's mesh behind it, offset by effectDistance.");
    // Adds no members of its own: colour, distance and the alpha switch come from Shadow through
    // the base.
    defineClass<Outline>("Outline").finiteNumbers().base<Shadow>().component().describe("Draws four offset copies of its graphic's mesh behind it.");
}

// Binds the interactive widgets and the event system. Where a value has both a notifying and a
// quiet setter, assigning the property from a script uses the first, and authored data uses the
// second, so that setting up a widget doesn't look like a user's change. Scripts get the quiet one
// as a SetXxxWithoutNotify method.
void bindWidgets() {
    defineClass<Selectable>("Selectable").finiteNumbers()
        .base<SceneComponent>()
        .field("interactable", &Selectable::interactable, authored, doc("Whether it takes input."))
        .describe("A widget that the event system can select: the base of the interactive widgets.");
    defineClass<Button>("Button").finiteNumbers()
        .base<Selectable>()
        .component()
        .property("onClick", borrow(&Button::onClick))
        .describe("Fires onClick when clicked.");
    // A listener that itself writes isOn should use SetIsOnWithoutNotify, since the plain property
    // can fire the event again from inside the handler.
    defineClass<Toggle>("Toggle").finiteNumbers()
        .base<Selectable>()
        .component()
        .property("isOn", &Toggle::isOn, &Toggle::setIsOn, authoredVia(&Toggle::setIsOnQuietly))
        .method("SetIsOnWithoutNotify", &Toggle::setIsOnQuietly, doc("Sets isOn without firing onValueChanged.", {"value"}))
        .property("onValueChanged", borrow(&Toggle::onValueChanged))
        .describe("A switch that a click turns on or off.");
    // The bounds are written through lambdas because the fill depends on them as much as on the
    // value. With a range of 0 to 10 a value of 5 fills half; raising maxValue to 20 makes it a
    // quarter, and without refreshFill the bar would still show half. normalizedValue follows the
    // same mapping: 15 between 10 and 20 reads 0.5.
    defineClass<Slider>("Slider").finiteNumbers()
        .base<Selectable>()
        .component()
        .property("minValue", [](Slider& s) { return s.minValue; }, [](Slider& s, float v) { s.minValue = v; s.refreshFill(); },
                  authored)
        .property("maxValue", [](Slider& s) { return s.maxValue; }, [](Slider& s, float v) { s.maxValue = v; s.refreshFill(); },
                  authored)
        .field("wholeNumbers", &Slider::wholeNumbers, authored, doc("Whether the value is rounded to whole numbers."))
        .property("value", &Slider::value, &Slider::setValue, authoredVia(&Slider::setValueQuietly))
        .property("fillRect", [](Slider& s) { return s.fillRect.get(); }, [](Slider& s, UiRect* r) { s.setFillRect(r); }, authored,
                  doc("The rectangle that shows the value: its horizontal anchors run from 0 to normalizedValue."))
        .method("SetValueWithoutNotify", &Slider::setValueQuietly, doc("Sets the value without firing onValueChanged.", {"value"}))
        .property("normalizedValue", &Slider::normalizedValue, &Slider::setNormalizedValue, doc("The value mapped to 0..1."))
        .property("onValueChanged", borrow(&Slider::onValueChanged))
        .describe("A draggable value between minValue and maxValue.");
    // Writing value chooses an option; Select also closes the list, as a user's pick would.
    // expanded can only be read.
    defineClass<Dropdown>("Dropdown").finiteNumbers()
        .base<Selectable>()
        .component()
        .field("options", &Dropdown::options, authored)
        .property("value", &Dropdown::value, &Dropdown::setValue, authoredVia(&Dropdown::setValueQuietly),
                  doc("The index of the chosen option."))
        .method("SetValueWithoutNotify", &Dropdown::setValueQuietly, doc("Sets the value without firing onValueChanged.", {"index"}))
        .property("expanded", &Dropdown::expanded, doc("Whether the option list is open."))
        .method("Select", &Dropdown::Select, doc("Picks an option and closes the list.", {"index"}))
        .property("onValueChanged", borrow(&Dropdown::onValueChanged))
        .describe("A choice among options, in a list that a click opens.");
    // Caret and selection offsets count bytes, not characters: in "éa" the caret after the first
    // letter is at 2, because é takes two bytes in UTF-8. Lua's own string length counts bytes
    // too, so text:sub(1, caretPosition) is what lies before the caret.
    defineClass<InputField>("InputField").finiteNumbers()
        .base<Selectable>()
        .component()
        .property("text", &InputField::text, &InputField::setText, authoredVia(&InputField::setTextQuietly))
        .method("SetTextWithoutNotify", &InputField::setTextQuietly, doc("Sets the text without firing onValueChanged.", {"text"}))
        .property("isFocused", &InputField::isFocused)
        .property("textComponent", [](InputField& f) { return f.textComponent.get(); },
                  [](InputField& f, Text* t) {
                      // The label has to be in place before the text is written again below; the
                      // other way round, the text would go to the previous label.
                      f.textComponent = Ref<Text>(t);
                      // Writes the field's present text again so that the newly assigned label
                      // receives it. The quiet setter is used because the text itself hasn't
                      // changed and listeners have nothing to hear.
                      f.setTextQuietly(f.text());
                  },
                  authored, doc("The label that shows the text, with the input method's composition while composing."))
        .property("caretPosition", &InputField::caretPosition, &InputField::setCaretPosition,
                  doc("The caret as a byte offset into the UTF-8 text."))
        .property("selectionBegin", &InputField::selectionBegin, doc("Where the selection begins (a byte offset)."))
        .property("selectionEnd", &InputField::selectionEnd, doc("Where the selection ends; equal to selectionBegin when none."))
        .property("compositionString", &InputField::compositionString, doc("The input method's text being composed."))
        .method("Type", &InputField::Type, doc("Inserts typed characters at the caret while focused.", {"characters"}))
        .method("EndEdit", &InputField::EndEdit, doc("Ends editing and fires onEndEdit."))
        .property("onValueChanged", borrow(&InputField::onValueChanged))
        .property("onEndEdit", borrow(&InputField::onEndEdit))
        .describe("An editable line of text.");
    // The viewport property reads as what was assigned, not as the fallback to the object's own
    // rectangle that viewportRect() makes. velocity, normalizedPosition and dragging are running
    // state and so aren't authored. Position 0 is the left or bottom edge, so a vertical list
    // starts at its top with y = 1. StopMovement only zeroes the velocity: a drag in progress goes
    // on, and dragging stays true.
    defineClass<ScrollRect>("ScrollRect").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .property("content", [](ScrollRect& s) { return s.content.get(); }, [](ScrollRect& s, UiRect* r) { s.content = Ref<UiRect>(r); },
                  authored, doc("The rectangle that scrolls."))
        .property("viewport", [](ScrollRect& s) { return s.viewport.get(); }, [](ScrollRect& s, UiRect* r) { s.viewport = Ref<UiRect>(r); },
                  authored, doc("The rectangle the content is seen through."))
        .field("horizontal", &ScrollRect::horizontal, authored)
        .field("vertical", &ScrollRect::vertical, authored)
        .field("inertia", &ScrollRect::inertia, authored)
        .field("decelerationRate", &ScrollRect::decelerationRate, authored)
        .field("scrollSensitivity", &ScrollRect::scrollSensitivity, authored, doc("Content units a wheel step moves."))
        .property("velocity", &ScrollRect::velocity, &ScrollRect::setVelocity)
        .property("normalizedPosition", &ScrollRect::normalizedPosition, &ScrollRect::setNormalizedPosition)
        .property("dragging", &ScrollRect::dragging)
        .method("StopMovement", &ScrollRect::StopMovement)
        .property("onValueChanged", borrow(&ScrollRect::onValueChanged))
        .describe("Scrolls its content inside a viewport by dragging, with inertia.");
    // There are two ways to drive the UI. The Pointer methods, Click and Scroll take raw screen
    // points, with x and y as separate numbers joined into a Vec2 here. The Object gestures aim at
    // an object's centre and play out over later frames, so their effect isn't there when the call
    // returns; a script waits until automating is false. Left out, frames is 10, so a drag of 100
    // pixels averages 10 per frame. Three wheel steps over a ScrollRect with the default
    // sensitivity move its content 60 units, if there is that much left to scroll.
    defineClass<EventSystem>("EventSystem")
        .base<SceneComponent>()
        .component()
        .staticProperty("current", &EventSystem::current)
        .method("PointerDown", [](EventSystem& e, int id, float x, float y) { e.PointerDown(id, {x, y}); }, doc("", {"pointerId", "x", "y"}))
        .method("PointerMove", [](EventSystem& e, int id, float x, float y) { e.PointerMove(id, {x, y}); }, doc("", {"pointerId", "x", "y"}))
        .method("PointerUp", [](EventSystem& e, int id, float x, float y) { e.PointerUp(id, {x, y}); }, doc("", {"pointerId", "x", "y"}))
        .method("Click", [](EventSystem& e, int id, float x, float y) { e.Click(id, {x, y}); },
                doc("A press and release at one screen point.", {"pointerId", "x", "y"}))
        .method("Scroll", [](EventSystem& e, float x, float y, float dx, float dy) { e.Scroll({x, y}, {dx, dy}); },
                doc("Wheel steps (dy up, dx right) at a screen point.", {"x", "y", "dx", "dy"}))
        .method("Raycast", [](EventSystem& e, float x, float y) { return e.Raycast({x, y}); },
                doc("The front-most object a pointer at this screen point hits.", {"x", "y"}))
        .method("ClickObject", &EventSystem::ClickObject,
                doc("Presses and releases the object's on-screen centre with a touch, seen in the next two frames. Errors when "
                    "the object is inactive, hidden, off screen, masked out or covered there (naming what covers it).",
                    {"object"}))
        .method("PressObject", &EventSystem::PressObject,
                doc("Puts the automation touch down on the object's centre and holds it until ReleaseObject; checked as ClickObject.",
                    {"object"}))
        .method("ReleaseObject", &EventSystem::ReleaseObject, doc("Lifts the automation touch where it is."))
        .method("DragObject", [](EventSystem& e, SceneObject& o, float dx, float dy, int frames) { e.DragObject(o, {dx, dy}, frames); },
                defaults(10), doc("Presses the object's centre, moves by (dx, dy) screen pixels over frames frames, then lifts.",
                                  {"object", "dx", "dy", "frames"}))
        .method("LongPressObject", &EventSystem::LongPressObject, defaults(EventSystem::LongPressSeconds),
                doc("Presses the object's centre, holds it for seconds, then lifts: a long press to its LongPress handlers.",
                    {"object", "seconds"}))
        .method("ScreenPointOf", [](EventSystem& e, SceneObject& o) { return e.ScreenPointOf(o); },
                doc("The screen point the gestures press on the object, after their checks.", {"object"}))
        .property("automating", &EventSystem::automating,
                  doc("Whether automated gestures are still being played or their touches not yet handled."))
        .staticProperty("longPressSeconds", [] { return EventSystem::LongPressSeconds; },
                        doc("How long a still pointer is held before it is a long press."))
        .method("IsPointerOverGameObject", &EventSystem::IsPointerOverGameObject, defaults(-1), doc("", {"pointerId"}))
        .property("currentSelectedGameObject", &EventSystem::currentSelectedGameObject)
        .method("SetSelectedGameObject", &EventSystem::SetSelectedGameObject, doc("", {"object"}))
        .describe("Turns pointer input into hits and events on the UI.");
}

// Binds the layout groups and the components that steer them, from the general base down to the
// concrete row, column and grid. childAlignment relies on the TextAnchor enum from bindValues.
void bindLayoutGroups() {
    // The order is left, right, top, bottom, not clockwise. Values left out are 0, so 8, 8 gives
    // side margins of 8 and none above or below.
    defineClass<RectOffset>("RectOffset")
        .constructor<int, int, int, int>(defaults(0, 0, 0, 0))
        .field("left", &RectOffset::left)
        .field("right", &RectOffset::right)
        .field("top", &RectOffset::top)
        .field("bottom", &RectOffset::bottom)
        .describe("Inner margins: left, right, top and bottom.");
    // Settings are plain fields that need no call after a change, since the group itself finds out
    // whether something it depends on has changed. A script that reads the children's positions in
    // the same frame must call LayOutNow first, as the normal pass comes at the end of the frame.
    defineClass<LayoutGroup>("LayoutGroup").finiteNumbers()
        .base<SceneComponent>()
        .field("padding", &LayoutGroup::padding, authored, doc("Inner margins, authored as [left, right, top, bottom]."))
        .field("childAlignment", &LayoutGroup::childAlignment, authored, doc("Where the children's block lies in the free space."))
        .property("preferredSize", &LayoutGroup::preferredSize, doc("The size the children and the padding take."))
        .method("LayOutNow", &LayoutGroup::layOutNow, doc("Lays the children out at once rather than at the end of the frame."))
        .describe("Places its object's UI children; lays them out again only when something it depends on changed.");
    // Expanding shares out what is left after the children and the gaps. In an inner width of 300,
    // two children of 100 with a spacing of 20 leave 80. With controlled widths the children
    // themselves grow by it; otherwise they keep their size and just the places they stand in
    // widen.
    defineClass<HorizontalOrVerticalLayoutGroup>("HorizontalOrVerticalLayoutGroup").finiteNumbers()
        .base<LayoutGroup>()
        .field("spacing", &HorizontalOrVerticalLayoutGroup::spacing, authored, doc("The gap between neighbouring children."))
        .field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth, authored,
               doc("Sets the children's widths to their preferred widths."))
        .field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight, authored,
               doc("Sets the children's heights to their preferred heights."))
        .field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth, authored,
               doc("Shares the free width among the children (controlled widths) or their places."))
        .field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight, authored,
               doc("Shares the free height among the children (controlled heights) or their places."))
        .describe("A row or a column of children.");
    // The row and the column add no settings to their shared base; they differ in the direction in
    // which children are placed, and carry the component() mark that the base lacks.
    defineClass<HorizontalLayoutGroup>("HorizontalLayoutGroup").finiteNumbers()
        .base<HorizontalOrVerticalLayoutGroup>()
        .component()
        .describe("Places its children in a row, left to right.");
    defineClass<VerticalLayoutGroup>("VerticalLayoutGroup").finiteNumbers()
        .base<HorizontalOrVerticalLayoutGroup>()
        .component()
        .describe("Places its children in a column, top to bottom.");
    // The dotted script name mirrors the nesting in C++, and the enum is registered ahead of the
    // grid whose constraint field uses it.
    defineEnum<GridLayoutGroup::Constraint>("GridLayoutGroup.Constraint")
        .value("Flexible", GridLayoutGroup::Constraint::Flexible)
        .value("FixedColumnCount", GridLayoutGroup::Constraint::FixedColumnCount)
        .value("FixedRowCount", GridLayoutGroup::Constraint::FixedRowCount);
    // cellSize and constraintCount have setters because their ranges are limited; the other
    // settings are plain fields. In a Flexible grid without padding, 320 wide with cells of 100
    // and gaps of 10, three columns take exactly 320 and a fourth would need 430, so there are
    // three. constraintCount matters only with one of the fixed constraints.
    defineClass<GridLayoutGroup>("GridLayoutGroup").finiteNumbers()
        .base<LayoutGroup>()
        .component()
        .property("cellSize", &GridLayoutGroup::cellSize, &GridLayoutGroup::setCellSize, authored, doc("Every child's size; positive."))
        .field("spacing", &GridLayoutGroup::spacing, authored, doc("The gaps between cells, across and down."))
        .field("constraint", &GridLayoutGroup::constraint, authored,
               doc("Flexible: as many columns as fit; FixedColumnCount or FixedRowCount: constraintCount of them."))
        .property("constraintCount", &GridLayoutGroup::constraintCount, &GridLayoutGroup::setConstraintCount, authored,
                  doc("The columns or rows of a fixed constraint, 1..10000."))
        .describe("Places its children in equal cells, row by row from the top-left.");
    // The sign carries the choice: a negative preferred size leaves the matter to the content,
    // while 0 is a real size and makes the child that small. The sizes are used only along an axis
    // that the group controls.
    defineClass<LayoutElement>("LayoutElement").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("ignoreLayout", &LayoutElement::ignoreLayout, authored, doc("Keeps the object out of its parent's layout group."))
        .field("preferredWidth", &LayoutElement::preferredWidth, authored, doc("The width a controlling group gives it; negative: its content's."))
        .field("preferredHeight", &LayoutElement::preferredHeight, authored,
               doc("The height a controlling group gives it; negative: its content's."))
        .describe("What one child tells the layout group it lies in.");
    defineEnum<ContentSizeFitter::FitMode>("ContentSizeFitter.FitMode")
        .value("Unconstrained", ContentSizeFitter::FitMode::Unconstrained)
        .value("PreferredSize", ContentSizeFitter::FitMode::PreferredSize);
    // Each axis has its own mode, so a label can keep a fixed width and grow in height with its
    // text. As with LayOutNow, FitNow is for scripts that need the new size before the frame ends.
    defineClass<ContentSizeFitter>("ContentSizeFitter").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .field("horizontalFit", &ContentSizeFitter::horizontalFit, authored)
        .field("verticalFit", &ContentSizeFitter::verticalFit, authored)
        .method("FitNow", &ContentSizeFitter::fitNow, doc("Fits the rectangle at once rather than at the end of the frame."))
        .describe("Sizes its rectangle to what its content needs: its layout group's children, or its text.");
}

}  // namespace

// Makes the UI types known to scripts. It may be called repeatedly: calls after the first return
// at once.
void bindUiTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    // Set before the work rather than after it, so if a registration throws, a later call doesn't
    // register the earlier types a second time.
    bound = true;
    // First, because the groups below use its enums, events and Rect.
    bindValues();
    bindLayout();
    bindGraphics();
    bindWidgets();
    bindLayoutGroups();
    // Unlike the five calls above, this one isn't a helper of the anonymous namespace; calling it
    // here puts it under the same once-only guard.
    bindRectMask();
}

}  // namespace tw
