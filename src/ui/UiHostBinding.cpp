// Script bindings of the panel event binding and the callback proxy and pool widgets.
#include "ui/UiHostBinding.h"

#include "platform/engine/Engine.h"
#include "platform/script/ClassBinder.h"
#include "script/CUIBase.h"
#include "script/EventSender.h"
#include "ui/Pool.h"
#include "ui/Proxy.h"

namespace tw {

using ObjectPool = Pool<Ref<SceneObject>>;

namespace {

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

void bindUiHostClasses() {
    defineClass<CUIBase>("CUIBase")
        .base<SceneComponent>()
        .component()
        .field("luaTab", &CUIBase::luaTab)
        .staticProperty("lastClickObject", [] { return CUIBase::lastClickObject.get(); },
                        [](SceneObject* o) { CUIBase::lastClickObject = Ref<SceneObject>(o); })
        .method("SetOpenCallArgs", &CUIBase::SetOpenCallArgs)
        .method("AddSliderOnValueChanged", &CUIBase::AddSliderOnValueChanged, defaults(ScriptTable{}))
        .method("AddToggleOnVlaueChanged", &CUIBase::AddToggleOnVlaueChanged, defaults(ScriptTable{}))
        .method("AddDropdownOnValueChanged", &CUIBase::AddDropdownOnValueChanged, defaults(ScriptTable{}))
        .method("AddInputFieldOnValueChanged", &CUIBase::AddInputFieldOnValueChanged, defaults(ScriptTable{}))
        .method("AddClick", &CUIBase::AddClick, defaults(ScriptTable{}, std::optional<std::string>{}))
        .method("AddEndEdit", &CUIBase::AddEndEdit, defaults(ScriptTable{}))
        .method("RemoveClick", &CUIBase::RemoveClick);

    auto sender = defineClass<EventSender>("EventSender").base<SceneComponent>().component();
    bindSender(sender);
    defineClass<UIButton>("UIButton").base<EventSender>().component();

    defineClass<CAnimationEvent>("CAnimationEvent")
        .base<SceneComponent>()
        .component()
        .property("obj", [](CAnimationEvent& a) { return a.obj.get(); })
        .method("AnimationEventCallBack", &CAnimationEvent::AnimationEventCallBack);

    defineClass<Proxy>("Proxy")
        .base<EventSender>()
        .component()
        .variadicMethod("initProxy",
                        [](Proxy& p, const ScriptValues& names) {
                            std::vector<std::string> list;
                            for (std::size_t i = 0; i < names.size(); ++i) {
                                auto* s = std::get_if<std::string>(&names[i].value);
                                if (!s) throw ArgError(static_cast<int>(i) + 2, "string expected");
                                list.push_back(*s);
                            }
                            p.initProxy(list);
                        })
        .method("setProxy", [](Proxy& p, ScriptTable self, const std::string& name, ScriptFunction fn) {
            p.setProxy(std::move(self), name, std::move(fn));
        })
        .method("setProxy", [](Proxy& p, const std::string& name, std::function<void()> action) {
            p.setProxy(name, std::move(action));
        })
        .method("invokeProxy", &Proxy::invokeProxy);

    defineClass<ObjectPool>("Pool")
        .constructor<int, ObjectPool::CreateObjectDelegate, ObjectPool::DestroyObjectDelegate,
                     ObjectPool::LoadObjectDelegate, ObjectPool::UnloadObjectDelegate>(
            defaults(ObjectPool::DestroyObjectDelegate{}, ObjectPool::LoadObjectDelegate{}, ObjectPool::UnloadObjectDelegate{}))
        .method("create", &ObjectPool::create)
        .method("fetch", [](ObjectPool& p) { return p.fetch().get(); })
        .method("drop", [](ObjectPool& p, SceneObject* o) { p.drop(Ref<SceneObject>(o)); })
        .method("destroy", &ObjectPool::destroy)
        .property("size", &ObjectPool::poolSize);
}

}  // namespace tw
