// The reflection facility scripts reach as `reflection`: find any registered host type by name
// (exported to the scripts or not), get its constructor, methods and properties, and invoke them.
//   local t = reflection.findType("ByteBuffer")
//   local b = t:GetConstructor():Invoke()
//   t:GetMethod("WriteInt"):Invoke(b, 5)       -- static methods: Invoke(nil, ...)
//   t:GetProperty("Position"):Get(b)           -- GetField is the same: fields are properties
#include "platform/binding/ScriptObjects.h"

namespace tw {
namespace {


// Reads the type from the `__type` field of the table at index 1, so the Get* functions must be
// called with a colon. luaL_error does not return, so callers use the result without a null check.
const TypeInfo* reflectedType(lua_State* L) {
    lua_getfield(L, 1, "__type");
    auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!type) luaL_error(L, "a reflected type expected");
    return type;
}

// member:Invoke(...) calls upvalue 1 with the arguments after the member table; upvalue 2 says how
// many leading arguments to drop besides it (1 for a static method's ignored target).
int reflectedInvoke(lua_State* L) {
    int drop = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    // Index 1 is removed drop + 1 times. Invoke(b, 5) on an instance method arrives as (member, b,
    // 5) and, with drop 0, leaves (b, 5); Invoke(nil, 5) on a static one arrives as (member, nil,
    // 5) and, with drop 1, leaves (5). The top test ends the loop when a script passes too few
    // arguments.
    for (int i = 0; i <= drop && lua_gettop(L) > 0; ++i) lua_remove(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    // The call is unprotected, so an error passes on to the calling script. The function sat at
    // index 1 and is consumed with its arguments, so whatever remains on the stack is the results.
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// property:Get(obj) / property:Set(obj, value): upvalue 1 the operation, upvalue 2 whether static,
// upvalue 3 whether it sets.
int reflectedAccess(lua_State* L) {
    const auto* op = static_cast<const Operation*>(lua_touserdata(L, lua_upvalueindex(1)));
    bool isStatic = lua_toboolean(L, lua_upvalueindex(2)) != 0;
    lua_remove(L, 1);
    // A static property still takes a target in the call, Get(nil) or Set(nil, value), and it is
    // dropped here so that the operation sees only the value.
    if (isStatic && lua_gettop(L) > 0) lua_remove(L, 1);
    bool isSet = lua_toboolean(L, lua_upvalueindex(3)) != 0;
    return binding::invoke(L, *op, isSet ? binding::Access::Set : binding::Access::Get);
}

// Leaves one new table on the stack. The callable and then `drop` must be pushed in this order, as
// reflectedInvoke reads them as upvalues 1 and 2.
void pushReflectedMember(lua_State* L, const std::string& name, const Member& member, int drop) {
    lua_newtable(L);
    lua_pushstring(L, name.c_str());
    lua_setfield(L, -2, "Name");
    binding::pushMember(L, member);
    lua_pushinteger(L, drop);
    lua_pushcclosure(L, reflectedInvoke, 2);
    lua_setfield(L, -2, "Invoke");
}

int reflectGetConstructor(lua_State* L) {
    const TypeInfo* type = reflectedType(L);
    if (type->constructors.overloads.empty()) {
        lua_pushnil(L);
        return 1;
    }
    pushReflectedMember(L, "New", type->constructors, 0);
    return 1;
}

int reflectGetMethod(lua_State* L) {
    const TypeInfo* type = reflectedType(L);
    std::string name = luaL_checkstring(L, 2);
    // The walk goes from the type towards its bases, so the nearest declaration wins; within one
    // type an instance method is preferred to a static of the same name. An entry with no
    // overloads counts as absent and the search goes on.
    for (const TypeInfo* t = type; t; t = t->base) {
        if (auto it = t->methods.find(name); it != t->methods.end() && !it->second.overloads.empty()) {
            pushReflectedMember(L, name, it->second, 0);
            return 1;
        }
        if (auto it = t->statics.find(name); it != t->statics.end() && !it->second.overloads.empty()) {
            pushReflectedMember(L, name, it->second, 1);
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

int reflectGetProperty(lua_State* L) {
    const TypeInfo* type = reflectedType(L);
    std::string name = luaL_checkstring(L, 2);
    for (const TypeInfo* t = type; t; t = t->base) {
        const Property* property = nullptr;
        bool isStatic = false;
        if (auto it = t->properties.find(name); it != t->properties.end()) property = &it->second;
        // The !property test keeps an instance property found just above from being replaced by a
        // static one of the same name.
        if (auto it = t->staticProperties.find(name); !property && it != t->staticProperties.end()) {
            property = &it->second;
            isStatic = true;
        }
        if (!property) continue;
        lua_newtable(L);
        lua_pushstring(L, name.c_str());
        lua_setfield(L, -2, "Name");
        for (auto [key, op] : {std::pair{"Get", property->get.get()}, std::pair{"Set", property->set.get()}}) {
            // An absent accessor leaves its key unset, so a script sees nil for Set on a read-only
            // property. The search has already settled on this type, so a Set declared by a base
            // is not picked up.
            if (!op) continue;
            lua_pushlightuserdata(L, op);
            lua_pushboolean(L, isStatic);
            // Tells reflectedAccess which way to go: false on the "Get" round, true on the "Set"
            // round.
            lua_pushboolean(L, op == property->set.get());
            lua_pushcclosure(L, reflectedAccess, 3);
            lua_setfield(L, -2, key);
        }
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int reflectFindType(lua_State* L) {
    const TypeInfo* type = TypeRegistry::find(luaL_checkstring(L, 1));
    // Enums are reported as nil, just like unknown names.
    if (!type || type->isEnum) {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    lua_pushstring(L, type->name.c_str());
    lua_setfield(L, -2, "Name");
    // The cast is there because light userdata holds a plain void*; reflectedType reads it back as
    // const. Lua does not own the pointer, which relies on registry types living as long as the
    // process.
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(type));
    lua_setfield(L, -2, "__type");
    lua_pushcfunction(L, reflectGetConstructor);
    lua_setfield(L, -2, "GetConstructor");
    lua_pushcfunction(L, reflectGetMethod);
    lua_setfield(L, -2, "GetMethod");
    lua_pushcfunction(L, reflectGetProperty);
    lua_setfield(L, -2, "GetProperty");
    lua_pushcfunction(L, reflectGetProperty);  // fields are bound as properties
    lua_setfield(L, -2, "GetField");
    return 1;
}

int reflectTypeOf(lua_State* L) {
    ObjectBox* box = binding::toBox(L, 1);
    if (!box) {
        lua_pushnil(L);
        return 1;
    }
    // reflectFindType takes its name from index 1, so the stack is emptied before the name is
    // pushed. The result has the same form as findType's, including nil when the name is not
    // found.
    lua_settop(L, 0);
    lua_pushstring(L, box->type()->name.c_str());
    return reflectFindType(L);
}

}  // namespace

void binding::installReflection(lua_State* L) {
    lua_newtable(L);
    lua_pushcfunction(L, reflectFindType);
    lua_setfield(L, -2, "findType");
    lua_pushcfunction(L, reflectTypeOf);
    lua_setfield(L, -2, "typeOf");
    lua_setglobal(L, "reflection");
}

}  // namespace tw
