// Script binding of the tab group and its tabs. A group's tabs are authored as references to the
// tab components, in index order, with null for an empty entry:
//     "tabs": [{"ref": "first", "component": "UITab"}, null, {"ref": "third", "component": "UITab"}]
#include "ui/UiTabsBinding.h"

#include "platform/binding/ClassBinder.h"
#include "ui/UITabs.h"

namespace tw {

namespace {

template <class T>
auto objectRef(Ref<SceneObject> T::*member) {
    return [member](T& t, SceneObject* o) { t.*member = Ref<SceneObject>(o); };
}

}  // namespace

void bindUiTabsClasses() {
    defineClass<UITab>("UITab").finiteNumbers()
        .base<EventSender>()
        .component()
        .property("active", [](UITab& t) { return t.active.get(); }, objectRef(&UITab::active), authored,
                  doc("Shown while the tab is selected."))
        .property("inactive", [](UITab& t) { return t.inactive.get(); }, objectRef(&UITab::inactive), authored,
                  doc("Shown while the tab is not selected."))
        .property("content", [](UITab& t) { return t.content.get(); }, objectRef(&UITab::content), authored,
                  doc("The tab's page: active while the tab is selected."))
        .property("tabs", [](UITab& t) { return t.tabs.get(); }, doc("The owning group, set when the group starts."))
        .property("selected", [](UITab& t) { return t.selected; }, doc("Whether the tab is selected."))
        .describe("One tab of a UITabs group: switches its markers and page; a click selects it.");

    defineClass<UITabs>("UITabs").finiteNumbers()
        .base<Proxy>()
        .component()
        .field("tabs", &UITabs::tabs, authored, doc("The tabs in index order; entries may be empty."))
        .describe("A tab group: one tab selected at a time, reported through onSelect and onDeselect "
                  "with the tab and its index.");
}

}  // namespace tw
