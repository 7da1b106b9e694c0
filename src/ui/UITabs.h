#pragma once
// UITabs and UITab: a group of tabs of which exactly one is selected at a time. Each UITab switches
// two marker objects (`active` shown while selected, `inactive` while not) and an optional page
// (`content`, active while selected). The group reports every change to the scripts through its
// named callbacks "onSelect" and "onDeselect" (Proxy), each fired with the tab component and {its
// index in `tabs`}. The user selects a tab by clicking it; the group selects its first tab when it
// starts, after marking every tab selected, so the scripts first hear "onDeselect" for every other
// tab and then "onSelect" for tab 0.
//
// Ownership: the group and the tabs are components owned by their objects; `tabs` and each tab's
// back reference are weak (Ref), so a destroyed tab reads as an empty entry, which is skipped.
// A callback error stops the selection where it happened: later tabs keep their state.
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/SceneObject.h"
#include "ui/Proxy.h"

namespace tw {

class UITabs;

class UITab : public EventSender {
public:
    Ref<SceneObject> active;    // shown while selected
    Ref<SceneObject> inactive;  // shown while not selected
    Ref<SceneObject> content;   // the tab's page: active while selected
    Ref<UITabs> tabs;           // the owning group, set when the group starts
    bool selected = true;

    // Show `active` and hide `inactive` (each when present); onDeselect the reverse.
    virtual void onSelect();
    virtual void onDeselect();
    // Selection goes through the group; these do nothing.
    void select() {}
    void deselect() {}

    // A click on a tab of a group that is not selected selects it; clicking the selected tab does nothing.
    void OnPointerClick(PointerEventData& data) override;
};

class UITabs : public Proxy {
public:
    std::vector<Ref<UITab>> tabs;  // in index order; entries may be empty

    // Deselects every other selected tab of the group, then selects `selectedTab` when it is part
    // of the group and not already selected.
    void selectTab(UITab* selectedTab);
    // Selects tabs[index] again, with its callbacks, even when it already was selected. Throws
    // std::out_of_range for an index outside `tabs`.
    void select(int index);

    // Declares "onSelect" and "onDeselect".
    void Awake() override;
    // Marks every tab selected and owned by this group, then selects the first tab when present.
    void Start() override;

private:
    void fire(const char* name, UITab& tab, int index);
};

}  // namespace tw
