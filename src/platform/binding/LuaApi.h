#pragma once
// The Lua 5.1 C API (PUC Lua or LuaJIT), included with C linkage.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
