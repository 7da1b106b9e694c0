/*
 * Keeps a group of tabs in step: selecting one turns off the others, switches their marker objects
 * and pages, and fires the script callbacks. Clicks, select() and Start() all end in selectTab(),
 * which relies on the `selected` flags to decide which tabs need a change.
 */
#include "ui/UITabs.h"

#include <stdexcept>
#include <string>

#include "platform/uikit/EventSystem.h"
#include "platform/uikit/Widgets.h"

namespace tw {

namespace {

void showIfPresent(const Ref<SceneObject>& object, bool shown) {
    if (SceneObject* o = object.get()) o->setActive(shown);
}

}  // namespace

void UITab::onSelect() {
    showIfPresent(active, true);
    showIfPresent(inactive, false);
}

void UITab::onDeselect() {
    showIfPresent(active, false);
    showIfPresent(inactive, true);
}

void UITab::OnPointerClick(PointerEventData& data) {
    EventSender::OnPointerClick(data);
    if (UITabs* group = tabs.get(); group && !selected) group->selectTab(this);
}

void UITabs::Awake() { initProxy({"onSelect", "onDeselect"}); }

void UITabs::Start() {
    for (const auto& ref : tabs)
        if (UITab* t = ref.get()) {
            // A set flag makes selectTab() deselect the tab, so marking them all forces each one's
            // markers and page into a known state.
            t->selected = true;
            t->tabs = Ref<UITabs>(this);
        }
    if (tabs.empty()) return;
    UITab* first = tabs.front().get();
    if (!first) return;
    if (first->sceneObject().getComponent<Button>())
        if (EventSystem* events = EventSystem::current()) events->SetSelectedGameObject(&first->sceneObject());
    first->selected = false;
    select(0);
}

void UITabs::select(int index) {
    if (index < 0 || index >= static_cast<int>(tabs.size()))
        throw std::out_of_range("UITabs.select: no tab at index " + std::to_string(index) + " of " +
                                std::to_string(tabs.size()));
    UITab* tab = tabs[static_cast<std::size_t>(index)].get();
    // selectTab() returns early for a tab already marked selected; clearing the flag makes its
    // callbacks run again. An empty entry passes null, which deselects the whole group.
    if (tab) tab->selected = false;
    selectTab(tab);
}

void UITabs::selectTab(UITab* sel) {
    int index = -1;
    // A callback may change the array; walk it by position and read each entry afresh.
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        UITab* t = tabs[i].get();
        if (t && t != sel && t->selected) {
            // Cleared before the callbacks, so a nested selectTab() call won't deselect this tab
            // twice.
            t->selected = false;
            t->onDeselect();
            showIfPresent(t->content, false);
            fire("onDeselect", *t, static_cast<int>(i));
        }
        if (t && t == sel) index = static_cast<int>(i);
    }
    // Tested after the loop, because a callback may already have selected this tab.
    if (!sel || index == -1 || sel->selected) return;
    sel->selected = true;
    sel->onSelect();
    showIfPresent(sel->content, true);
    fire("onSelect", *sel, index);
}

void UITabs::fire(const char* name, UITab& tab, int index) { invokeProxy(name, &tab, ScriptValues{ScriptValue(index)}); }

}  // namespace tw
