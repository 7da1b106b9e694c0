#pragma once
namespace tw {
// Registers the tab group UITabs and its tabs UITab.
void bindUiTabsClasses();
}
