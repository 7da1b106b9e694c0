/*
 * Connects a panel and its widgets to script functions. The Add methods share one course: ignore a
 * null or already registered object, find the widget, record the function under the object's
 * instance id, then add a listener that calls the script. Two maps hold these records, one for
 * value changes and one for clicks and end-of-edit events. A small second component restarts a
 * child effect on animation events.
 */
#include "script/CUIBase.h"

#include <stdexcept>

#include "platform/uikit/Widgets.h"
#include "script/CLuaManager.h"

namespace tw {

Ref<SceneObject> CUIBase::lastClickObject;

namespace {

// The object as the scripts receive it: nil once destroyed.
SceneObject* live(const Ref<SceneObject>& go) { return go.get(); }

}  // namespace

void CUIBase::Start() {
    if (ScriptFunction start = luaTab.function("start")) {
        // The table comes first, then the stored values: with 7 and "a" set, the script's start
        // receives (luaTab, 7, "a"). SetOpenCallArgs therefore has to be called before the
        // component starts.
        ScriptValues values{ScriptValue(ScriptRef(luaTab))};
        values.insert(values.end(), args.begin(), args.end());
        start.callValues(values);
    }
    // Called even when the table has no start function.
    luaTab.callMethod("afterStart");
}

void CUIBase::OnDestroy() {
    // Only the records go; the listeners stay on their widgets with the functions they captured.
    buttons.clear();
    onValueChangeds.clear();
}

// Callers use this before they write to a map, so a throw leaves the object unregistered and a
// later attempt is still possible.
template <class Widget>
Widget& CUIBase::widgetOn(SceneObject& go, const char* operation, const char* widgetName) const {
    auto* widget = go.getComponent<Widget>();
    if (!widget) throw std::invalid_argument(std::string("CUIBase.") + operation + ": object " + go.name() + " has no " + widgetName);
    return *widget;
}

void CUIBase::AddSliderOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt) {
    // The map is shared by slider, toggle, dropdown and input field, so an object gets one
    // value-change function in total, whichever widget it is for.
    if (!go || onValueChangeds.count(go->instanceId())) return;
    Slider& slider = widgetOn<Slider>(*go, "AddSliderOnValueChanged", "Slider");
    onValueChangeds[go->instanceId()] = luafunc;
    // The value comes before the object here, while the toggle passes the object first. Scripts
    // rely on the position, so the two orders must stay as they are.
    slider.onValueChanged.AddListener([luafunc, lt, object = Ref<SceneObject>(go)](float v) {
        if (lt) luafunc.call(lt, v, live(object));
        else luafunc.call(v, live(object));
    });
}

void CUIBase::AddToggleOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt) {
    if (!go || onValueChangeds.count(go->instanceId())) return;
    Toggle& toggle = widgetOn<Toggle>(*go, "AddToggleOnVlaueChanged", "Toggle");
    onValueChangeds[go->instanceId()] = luafunc;
    toggle.onValueChanged.AddListener([luafunc, lt, object = Ref<SceneObject>(go)](bool on) {
        if (lt) luafunc.call(lt, live(object), on);
        else luafunc.call(live(object), on);
    });
}

void CUIBase::AddDropdownOnValueChanged(SceneObject* go, ScriptFunction luaFunc, ScriptTable lt) {
    if (!go || onValueChangeds.count(go->instanceId())) return;
    Dropdown& dropdown = widgetOn<Dropdown>(*go, "AddDropdownOnValueChanged", "Dropdown");
    onValueChangeds[go->instanceId()] = luaFunc;
    // Without a context table the empty table is passed as nil.
    dropdown.onValueChanged.AddListener([luaFunc, lt](int index) { luaFunc.call(lt, index); });
}

void CUIBase::AddInputFieldOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt) {
    if (!go || onValueChangeds.count(go->instanceId())) return;
    InputField& field = widgetOn<InputField>(*go, "AddInputFieldOnValueChanged", "InputField");
    onValueChangeds[go->instanceId()] = luafunc;
    // Only the text is passed; the script does not learn which field it came from.
    field.onValueChanged.AddListener([luafunc, lt](const std::string& text) {
        if (lt) luafunc.call(lt, text);
        else luafunc.call(text);
    });
}

void CUIBase::AddClick(SceneObject* go, ScriptFunction luafunc, ScriptTable lt, std::optional<std::string> soundName) {
    // Shares its map with AddEndEdit, so whichever of the two registers an object first blocks the
    // other.
    if (!go || buttons.count(go->instanceId())) return;
    Button& button = widgetOn<Button>(*go, "AddClick", "Button");
    buttons[go->instanceId()] = luafunc;
    // Held by a shared_ptr so that the listener can fill in the default on the first click and
    // find it again on later ones.
    auto sound = std::make_shared<std::optional<std::string>>(std::move(soundName));
    button.onClick.AddListener([luafunc, lt, sound, object = Ref<SceneObject>(go)] {
        // No name or an empty one becomes "click"; the name "-1" means silence, and any other name
        // is played as given.
        if (!sound->has_value() || (*sound)->empty()) *sound = std::string("click");
        if (**sound != "-1") CLuaManager::Inst().PlaySound(**sound, false);
        if (lt) luafunc.call(lt, live(object));
        else luafunc.call(live(object));
    });
}

void CUIBase::AddEndEdit(SceneObject* go, ScriptFunction luafunc, ScriptTable lt) {
    if (!go || buttons.count(go->instanceId())) return;
    InputField& field = widgetOn<InputField>(*go, "AddEndEdit", "InputField");
    buttons[go->instanceId()] = luafunc;
    // The edited text is dropped; the script gets the object and reads the text itself if it needs
    // it.
    field.onEndEdit.AddListener([luafunc, lt, object = Ref<SceneObject>(go)](const std::string&) {
        if (lt) luafunc.call(lt, live(object));
        else luafunc.call(live(object));
    });
}

void CUIBase::RemoveClick(SceneObject* go) {
    if (!go) return;
    Button& button = widgetOn<Button>(*go, "RemoveClick", "Button");
    // Removes every listener added to this button's onClick, including any that did not come from
    // AddClick. Erasing the record below then lets AddClick bind the object again.
    button.onClick.RemoveAllListeners();
    buttons.erase(go->instanceId());
}

void CAnimationEvent::Start() {
    // Takes the first living direct child of that name. The search runs once, so an "eff" added
    // later is not picked up.
    for (const auto& child : sceneObject().children())
        if (child->isAlive() && child->name() == "eff") {
            obj = Ref<SceneObject>(child.get());
            return;
        }
}

void CAnimationEvent::AnimationEventCallBack(const std::string& str) {
    SceneObject* effect = obj.get();
    // Does nothing when no child was found, when it has since been destroyed, or when the event
    // carries another string.
    if (!effect || str != "eff") return;
    effect->setActive(false);
    effect->setActive(true);
}

}  // namespace tw
