// Script bindings of the panel event binding and the callback proxy and pool widgets.
#include "ui/UiHostBinding.h"

#include "platform/engine/Engine.h"
#include "platform/binding/ClassBinder.h"
#include "script/CUIBase.h"
#include "script/EventSender.h"
#include "ui/Pool.h"
#include "ui/Proxy.h"

namespace tw {

using ObjectPool = Pool<Ref<SceneObject>>;

namespace {

// Binds the script table and pointer handlers for a binder of any class that has these members.
template <class T>
void bindSender(ClassBinder<T>& c) {
    c.field("luaTab", &T::luaTab)
        .method("OnPointerDown", &T::OnPointerDown)
        .method("OnPointerUp", &T::OnPointerUp)
        .method("OnPointerClick", &T::OnPointerClick)
        .method("OnBeginDrag", &T::OnBeginDrag)
        .method("OnEndDrag", &T::OnEndDrag)
        .method("OnDrag", &T::OnDrag);
}

}  // namespace

// EventSender is defined ahead of UIButton and Proxy, which both name it as their base.
void bindUiHostClasses() {
    // The quoted names are what scripts call and may differ from the C++ members:
    // AddToggleOnVlaueChanged reaches AddToggleOnValueChanged. Renaming a string therefore breaks
    // the scripts that use it. The defaults fill trailing arguments, so a script may leave out
    // `lt`, which becomes an empty table, and for AddClick the sound name too. lastClickObject is
    // one static value shared by all panels; its accessors convert between the stored Ref and a
    // plain object pointer.
    defineClass<CUIBase>("CUIBase")
        .base<SceneComponent>()
        .component()
        .field("luaTab", &CUIBase::luaTab)
        .staticProperty("lastClickObject", [] { return CUIBase::lastClickObject.get(); },
                        [](SceneObject* o) { CUIBase::lastClickObject = Ref<SceneObject>(o); })
        .method("SetOpenCallArgs", &CUIBase::SetOpenCallArgs, doc("The values the panel's open call receives.", {"values"}))
        .method("AddSliderOnValueChanged", &CUIBase::AddSliderOnValueChanged, defaults(ScriptTable{}),
                doc("Calls luafunc with the new value when the object's slider changes.", {"go", "luafunc", "lt"}))
        .method("AddToggleOnVlaueChanged", &CUIBase::AddToggleOnValueChanged, defaults(ScriptTable{}),
                doc("Calls luafunc with the new state when the object's toggle changes.", {"go", "luafunc", "lt"}))
        .method("AddDropdownOnValueChanged", &CUIBase::AddDropdownOnValueChanged, defaults(ScriptTable{}),
                doc("Calls luaFunc with the new index when the object's dropdown changes.", {"go", "luaFunc", "lt"}))
        .method("AddInputFieldOnValueChanged", &CUIBase::AddInputFieldOnValueChanged, defaults(ScriptTable{}),
                doc("Calls luafunc with the text when the object's input field changes.", {"go", "luafunc", "lt"}))
        .method("AddClick", &CUIBase::AddClick, defaults(ScriptTable{}, std::optional<std::string>{}),
                doc("Calls luafunc when the object's button is clicked, playing a sound.", {"go", "luafunc", "lt", "soundName"}))
        .method("AddEndEdit", &CUIBase::AddEndEdit, defaults(ScriptTable{}),
                doc("Calls luafunc with the text when editing the object's input field ends.", {"go", "luafunc", "lt"}))
        .method("RemoveClick", &CUIBase::RemoveClick, doc("Removes the click listeners of the object's button.", {"go"}))
        .describe("A panel: binds its widgets' events to script functions.");

    // The binder is kept in a variable because bindSender() takes it by non-const reference.
    auto sender = defineClass<EventSender>("EventSender")
                      .base<SceneComponent>()
                      .component()
                      .describe("Forwards pointer events on its object to the functions of a script table.");
    bindSender(sender);
    // Adds no members of its own; the table and the pointer handlers come from the EventSender
    // base.
    defineClass<UIButton>("UIButton").base<EventSender>().component().describe("An EventSender for a button.");

    // `obj` has a getter and no setter, so scripts can read it but not assign it.
    defineClass<CAnimationEvent>("CAnimationEvent")
        .base<SceneComponent>()
        .component()
        .property("obj", [](CAnimationEvent& a) { return a.obj.get(); })
        .method("AnimationEventCallBack", &CAnimationEvent::AnimationEventCallBack)
        .describe("Passes animation events on to the scripts.");

    defineClass<Proxy>("Proxy")
        .base<EventSender>()
        .component()
        .variadicMethod("initProxy",
                        [](Proxy& p, const ScriptValues& names) {
                            // The names are gathered in full before initProxy() is called, so one
                            // bad argument means none of them is declared by this call.
                            std::vector<std::string> list;
                            for (std::size_t i = 0; i < names.size(); ++i) {
                                // get_if yields null for any other type, so a number is rejected
                                // rather than turned into text.
                                auto* s = std::get_if<std::string>(&names[i].value);
                                // Script argument positions start at 1 and the proxy itself takes
                                // the first, so names[0] is argument 2. In initProxy("a", 5) the
                                // number has i = 1 and is reported as argument 3.
                                if (!s) throw ArgError(static_cast<int>(i) + 2, "string expected");
                                list.push_back(*s);
                            }
                            p.initProxy(list);
                        },
                        doc("Declares the event names."))
        .method("setProxy", [](Proxy& p, ScriptTable self, const std::string& name, ScriptFunction fn) {
            // The table and the function arrive by value and are moved on, which spares a second
            // copy. The overload below has the same script name but takes no table.
            p.setProxy(std::move(self), name, std::move(fn));
        }, doc("Binds the event name to fn, called with tbl first.", {"tbl", "name", "fn"}))
        .method("setProxy", [](Proxy& p, const std::string& name, std::function<void()> action) {
            // The action takes no parameters, so the data object and arguments of an invokeProxy()
            // call can't reach it.
            p.setProxy(name, std::move(action));
        }, doc("", {"name", "action"}))
        .method("invokeProxy", [](Proxy& p, const std::string& name, const ScriptValue& data, const ScriptValues& args) {
            // The extra arguments travel as a single list, which may hold values of different
            // types.
            p.invokeProxy(name, data, args);
        }, doc("Fires the event name with a data object and extra arguments.", {"name", "data", "args"}))
        .describe("A widget's named callbacks: scripts bind a name to a function, the widget fires it.");

    // Only the number and the create function are required; the other three delegates default to
    // empty ones. The pool stores Ref handles while scripts deal in plain objects, so fetch
    // unwraps the handle and drop wraps the object again. `size` can only be read.
    defineClass<ObjectPool>("Pool")
        .constructor<int, ObjectPool::CreateObjectDelegate, ObjectPool::DestroyObjectDelegate,
                     ObjectPool::LoadObjectDelegate, ObjectPool::UnloadObjectDelegate>(
            defaults(ObjectPool::DestroyObjectDelegate{}, ObjectPool::LoadObjectDelegate{}, ObjectPool::UnloadObjectDelegate{}))
        .method("create", &ObjectPool::create)
        .method("fetch", [](ObjectPool& p) { return p.fetch().get(); })
        .method("drop", [](ObjectPool& p, SceneObject* o) { p.drop(Ref<SceneObject>(o)); })
        .method("destroy", &ObjectPool::destroy)
        .property("size", &ObjectPool::poolSize)
        .describe("A pool of scene objects made by a script function and reused.");
}

}  // namespace tw
