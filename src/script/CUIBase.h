#pragma once
// CUIBase: the component of a panel. When it starts it calls its script table's "start" (with the
// values given to SetOpenCallArgs after the table) and then "afterStart". It binds the panel's
// widget events to script functions: the first registration for an object stays; clicks play their
// sound through the scripts' audio manager first. Each listener keeps its own function, context
// table and object, so it outlives the panel. A registration on an object without the widget is
// an error naming the operation and the object, and records nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/engine/SceneComponent.h"
#include "platform/engine/SceneObject.h"
#include "platform/binding/ScriptFunction.h"

namespace tw {

class CUIBase : public SceneComponent {
public:
    ScriptTable luaTab;
    // A slot shared by all panels for the scripts; the host never reads or writes it.
    static Ref<SceneObject> lastClickObject;

    void Start() override;
    void OnDestroy() override;

    void SetOpenCallArgs(ScriptValues values) { args = std::move(values); }
    void AddSliderOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt);
    void AddToggleOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt);
    void AddDropdownOnValueChanged(SceneObject* go, ScriptFunction luaFunc, ScriptTable lt);
    void AddInputFieldOnValueChanged(SceneObject* go, ScriptFunction luafunc, ScriptTable lt);
    void AddClick(SceneObject* go, ScriptFunction luafunc, ScriptTable lt, std::optional<std::string> soundName);
    void AddEndEdit(SceneObject* go, ScriptFunction luafunc, ScriptTable lt);
    void RemoveClick(SceneObject* go);

private:
    template <class Widget>
    Widget& widgetOn(SceneObject& go, const char* operation, const char* widgetName) const;

    std::map<std::uint64_t, ScriptFunction> buttons;
    std::map<std::uint64_t, ScriptFunction> onValueChangeds;
    ScriptValues args;
};

// CAnimationEvent: restarts its direct child "eff" when an animation event names it, by
// deactivating and at once reactivating it.
class CAnimationEvent : public SceneComponent {
public:
    Ref<SceneObject> obj;
    void Start() override;
    void AnimationEventCallBack(const std::string& str);
};

}  // namespace tw
