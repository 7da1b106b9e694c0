#pragma once
namespace tw {
// Registers the analytics and ad wrappers and CGameUtils' native calls for the scripts, and
// CSDKManager as a component type (it is not visible to the scripts).
void bindNativeClasses();
}
