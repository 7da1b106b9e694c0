#pragma once
// The smallest binding of the benchmarked operations that one would write by hand against the Lua C
// API: one lua_CFunction per operation, the object inline in its userdata, receivers checked against
// the metatable held as an upvalue. It is the limit the generated binding is measured against.
//   HandProbe            `__index` is the method table (a class without instance properties)
//   HandPropProbe        `__index`/`__newindex` are functions serving the property `value`
// Both have New() (Lua owns the object; __gc runs its destructor), Get() and the static Twice(x).
// Nothing here is used by the engine: it lives in bench/ only.
#include <new>

#include "platform/binding/LuaApi.h"

namespace tw::hand {

struct Probe {
    double value = 1;
};

// The receiver at index 1, checked against the class metatable in upvalue 1.
inline Probe* self(lua_State* L) {
    void* p = lua_touserdata(L, 1);
    if (p && lua_getmetatable(L, 1)) {
        bool same = lua_rawequal(L, -1, lua_upvalueindex(1));
        lua_pop(L, 1);
        if (same) return static_cast<Probe*>(p);
    }
    luaL_typerror(L, 1, "Probe");
    return nullptr;
}

inline int twice(lua_State* L) {
    if (lua_type(L, 1) != LUA_TNUMBER) luaL_typerror(L, 1, "number");
    lua_pushnumber(L, 2 * lua_tonumber(L, 1));
    return 1;
}

inline int get(lua_State* L) {
    lua_pushnumber(L, self(L)->value);
    return 1;
}

inline int newProbe(lua_State* L) {
    new (lua_newuserdata(L, sizeof(Probe))) Probe();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

inline int gc(lua_State* L) {
    static_cast<Probe*>(lua_touserdata(L, 1))->~Probe();
    return 0;
}

// Property accessors, called by __index/__newindex once the receiver and key are known.
inline int getValue(lua_State* L, Probe& p) {
    lua_pushnumber(L, p.value);
    return 1;
}
inline int setValue(lua_State* L, Probe& p) {
    if (lua_type(L, 3) != LUA_TNUMBER) luaL_typerror(L, 3, "number");
    p.value = lua_tonumber(L, 3);
    return 0;
}
using Accessor = int (*)(lua_State*, Probe&);
struct PropertySlot {
    Accessor get;
    Accessor set;
};
inline const PropertySlot valueSlot{getValue, setValue};

// __index of HandPropProbe: upvalues (1) metatable, (2) methods, (3) properties (name -> slot).
inline int propIndex(lua_State* L) {
    Probe* p = self(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(3));
    if (auto* slot = static_cast<const PropertySlot*>(lua_touserdata(L, -1))) return slot->get(L, *p);
    return luaL_error(L, "'%s' is not a member of HandPropProbe", lua_tostring(L, 2));
}

inline int propNewIndex(lua_State* L) {
    Probe* p = self(L);
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(2));
    if (auto* slot = static_cast<const PropertySlot*>(lua_touserdata(L, -1))) {
        lua_pop(L, 1);
        return slot->set(L, *p);
    }
    return luaL_error(L, "cannot set '%s' of HandPropProbe", lua_tostring(L, 2));
}

// Installs the global class tables HandProbe and HandPropProbe.
inline void install(lua_State* L) {
    for (int withProperties = 0; withProperties < 2; ++withProperties) {
        lua_newtable(L);  // metatable
        const int mt = lua_gettop(L);
        lua_newtable(L);  // methods
        const int methods = mt + 1;
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, get, 1);
        lua_setfield(L, methods, "Get");
        lua_pushcfunction(L, gc);
        lua_setfield(L, mt, "__gc");
        if (withProperties) {
            lua_newtable(L);  // properties
            const int props = lua_gettop(L);
            lua_pushlightuserdata(L, const_cast<PropertySlot*>(&valueSlot));
            lua_setfield(L, props, "value");
            lua_pushvalue(L, mt);
            lua_pushvalue(L, methods);
            lua_pushvalue(L, props);
            lua_pushcclosure(L, propIndex, 3);
            lua_setfield(L, mt, "__index");
            lua_pushvalue(L, mt);
            lua_pushvalue(L, props);
            lua_pushcclosure(L, propNewIndex, 2);
            lua_setfield(L, mt, "__newindex");
            lua_settop(L, methods);
        } else {
            lua_pushvalue(L, methods);
            lua_setfield(L, mt, "__index");
        }
        lua_newtable(L);  // class table
        lua_pushcfunction(L, twice);
        lua_setfield(L, -2, "Twice");
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, newProbe, 1);
        lua_setfield(L, -2, "New");
        lua_setglobal(L, withProperties ? "HandPropProbe" : "HandProbe");
        lua_settop(L, mt - 1);
    }
}

}  // namespace tw::hand
