#pragma once
// The least binding a careful engineer writes by hand against the Lua C API, for the classes the
// benchmarks declare (BindingCases.h): one lua_CFunction per operation, the object inline in its
// userdata with no __gc (its type is trivially destructible), receivers of ':' calls checked against
// the metatable held as an upvalue, integers through luaL_checkinteger, and an __index/__newindex
// that reads the receiver without checking it again (only this metatable's userdata reach them):
//   HandSmall  3 members (x, get, set): the key's interned string compared with the member names
//              held as upvalues
//   HandBig    30 members (x, get, set, a0..a26): one lookup in a table of all the members
// Both classes have New(), the static f(i) and the static property Inst (one object kept by the host).
// Nothing here is used by the engine: it lives in bench/ only.
#include <new>

#include "platform/binding/LuaApi.h"

namespace tw::hand {

inline constexpr int BigFields = 27;

struct Object {
    int x = 0;
    double a[BigFields] = {};
};

// The receiver of a ':' call at index 1, checked against the class metatable in upvalue 1.
inline Object* self(lua_State* L) {
    void* p = lua_touserdata(L, 1);
    if (p && lua_getmetatable(L, 1)) {
        bool same = lua_rawequal(L, -1, lua_upvalueindex(1));
        lua_pop(L, 1);
        if (same) return static_cast<Object*>(p);
    }
    luaL_typerror(L, 1, "Object");
    return nullptr;
}

inline int f(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
    return 1;
}

inline int get(lua_State* L) {
    lua_pushinteger(L, self(L)->x);
    return 1;
}
inline int set(lua_State* L) {
    Object* p = self(L);
    p->x = static_cast<int>(luaL_checkinteger(L, 2));
    return 0;
}

// New(): upvalue 1 is the metatable; the small class's object is as big as its one field.
template <bool Big>
inline int newObject(lua_State* L) {
    void* memory = lua_newuserdata(L, Big ? sizeof(Object) : sizeof(int));
    if (Big)
        new (memory) Object();
    else
        new (memory) int();
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

// HandSmall's __index: upvalues "x", "get", "set" (interned), get, set.
inline int smallIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key == lua_tostring(L, lua_upvalueindex(1))) {
        lua_pushinteger(L, *static_cast<int*>(lua_touserdata(L, 1)));
        return 1;
    }
    if (key == lua_tostring(L, lua_upvalueindex(2))) {
        lua_pushvalue(L, lua_upvalueindex(4));
        return 1;
    }
    if (key == lua_tostring(L, lua_upvalueindex(3))) {
        lua_pushvalue(L, lua_upvalueindex(5));
        return 1;
    }
    return luaL_error(L, "'%s' is not a member of HandSmall", key);
}
// HandSmall's __newindex: upvalue "x".
inline int smallNewIndex(lua_State* L) {
    if (lua_tostring(L, 2) == lua_tostring(L, lua_upvalueindex(1))) {
        *static_cast<int*>(lua_touserdata(L, 1)) = static_cast<int>(luaL_checkinteger(L, 3));
        return 0;
    }
    return luaL_error(L, "cannot set '%s' of HandSmall", lua_tostring(L, 2));
}

// HandBig's __index and __newindex: upvalue 1 maps every member name to its method, or to the
// field's number (0 for x, 1 + i for a[i]).
inline int bigIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TNUMBER) {
        auto* p = static_cast<Object*>(lua_touserdata(L, 1));
        const int field = static_cast<int>(lua_tointeger(L, -1));
        if (field == 0)
            lua_pushinteger(L, p->x);
        else
            lua_pushnumber(L, p->a[field - 1]);
        return 1;
    }
    if (!lua_isnil(L, -1)) return 1;
    return luaL_error(L, "'%s' is not a member of HandBig", lua_tostring(L, 2));
}
inline int bigNewIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    if (lua_type(L, -1) == LUA_TNUMBER) {
        auto* p = static_cast<Object*>(lua_touserdata(L, 1));
        const int field = static_cast<int>(lua_tointeger(L, -1));
        if (field == 0)
            p->x = static_cast<int>(luaL_checkinteger(L, 3));
        else
            p->a[field - 1] = luaL_checknumber(L, 3);
        return 0;
    }
    return luaL_error(L, "cannot set '%s' of HandBig", lua_tostring(L, 2));
}

// The class table's __index: upvalues "Inst" (interned) and the host's object.
inline int staticIndex(lua_State* L) {
    if (lua_tostring(L, 2) == lua_tostring(L, lua_upvalueindex(1))) {
        lua_pushvalue(L, lua_upvalueindex(2));
        return 1;
    }
    return luaL_error(L, "'%s' is not a member of the class", lua_tostring(L, 2));
}

// Installs the global class tables HandSmall and HandBig. The member names stay alive as upvalues
// (or keys of the member table), so their interned strings are the ones scripts use.
inline void install(lua_State* L) {
    for (int big = 0; big < 2; ++big) {
        lua_newtable(L);  // metatable
        const int mt = lua_gettop(L);
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, get, 1);
        const int getFn = lua_gettop(L);
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, set, 1);
        const int setFn = lua_gettop(L);
        if (big) {
            lua_newtable(L);  // every member
            const int members = lua_gettop(L);
            lua_pushinteger(L, 0);
            lua_setfield(L, members, "x");
            lua_pushvalue(L, getFn);
            lua_setfield(L, members, "get");
            lua_pushvalue(L, setFn);
            lua_setfield(L, members, "set");
            for (int i = 0; i < BigFields; ++i) {
                lua_pushfstring(L, "a%d", i);
                lua_pushinteger(L, i + 1);
                lua_rawset(L, members);
            }
            lua_pushvalue(L, members);
            lua_pushcclosure(L, bigIndex, 1);
            lua_setfield(L, mt, "__index");
            lua_pushvalue(L, members);
            lua_pushcclosure(L, bigNewIndex, 1);
            lua_setfield(L, mt, "__newindex");
        } else {
            lua_pushstring(L, "x");
            lua_pushstring(L, "get");
            lua_pushstring(L, "set");
            lua_pushvalue(L, getFn);
            lua_pushvalue(L, setFn);
            lua_pushcclosure(L, smallIndex, 5);
            lua_setfield(L, mt, "__index");
            lua_pushstring(L, "x");
            lua_pushcclosure(L, smallNewIndex, 1);
            lua_setfield(L, mt, "__newindex");
        }
        lua_settop(L, mt);
        lua_newtable(L);  // class table
        const int cls = lua_gettop(L);
        lua_pushcfunction(L, f);
        lua_setfield(L, cls, "f");
        lua_pushvalue(L, mt);
        lua_pushcclosure(L, big ? newObject<true> : newObject<false>, 1);
        lua_setfield(L, cls, "New");
        lua_newtable(L);  // the class table's metatable: the static property
        lua_pushstring(L, "Inst");
        lua_getfield(L, cls, "New");
        lua_call(L, 0, 1);  // the host's object
        lua_pushcclosure(L, staticIndex, 2);
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, cls);
        lua_setglobal(L, big ? "HandBig" : "HandSmall");
        lua_settop(L, mt - 1);
    }
}

}  // namespace tw::hand
