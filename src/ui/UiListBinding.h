#pragma once
namespace tw {
// Registers the virtual list UIList, its records (UIList.Item), its enumerations and RectOffset.
void bindUiListClasses();
}
