#pragma once
namespace tw {
// Registers the analytics and ad wrappers and CGameUtils' native calls for the scripts, and
// CSDKManager as a component type whose keyed-callback table the scripts set (Init, luaTable).
void bindNativeClasses();
}
