/*
 * Carries Lua values into host-held objects and back. A reference owns one registry slot through a
 * shared Holder, and the StateLife it shares tells whether that slot still exists; nil, booleans,
 * numbers and strings are copied into the ScriptValue and need no slot.
 */
#include "platform/binding/ScriptRef.h"

#include "platform/binding/ScriptState.h"

namespace tw {

ScriptRef::ScriptRef(lua_State* L, int index) {
    if (lua_isnoneornil(L, index)) return;
    // luaL_ref pops the value it stores, so a copy is pushed first and the caller's stack keeps
    // its height.
    lua_pushvalue(L, index);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    holder_ = std::shared_ptr<Holder>(new Holder(ScriptState::from(L).life(), ref));
}

ScriptRef::Holder::~Holder() {
    // Closing a state frees its registry, so the slot is given back only while the state lives.
    if (life->alive) luaL_unref(life->L, LUA_REGISTRYINDEX, ref);
}

void ScriptRef::push(lua_State* L) const {
    if (valid())
        lua_rawgeti(L, LUA_REGISTRYINDEX, holder_->ref);
    else
        lua_pushnil(L);
}

bool ScriptRef::operator==(const ScriptRef& other) const {
    // Two references without a live value are equal; one of them never equals a live one.
    if (!valid() || !other.valid()) return valid() == other.valid();
    lua_State* L = state();
    push(L);
    other.push(L);
    // Compares identity for tables and userdata; no __eq metamethod runs.
    bool same = lua_rawequal(L, -1, -2) != 0;
    lua_pop(L, 2);
    return same;
}

ScriptValue ScriptValue::fromStack(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL: return {};
        case LUA_TBOOLEAN: return ScriptValue(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER: return ScriptValue(static_cast<double>(lua_tonumber(L, index)));
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            return ScriptValue(std::string(s, len));
        }
        default: return ScriptValue(ScriptRef(L, index));
    }
}

void ScriptValue::push(lua_State* L) const {
    std::visit(
        [L](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>)
                lua_pushnil(L);
            else if constexpr (std::is_same_v<V, bool>)
                lua_pushboolean(L, v);
            else if constexpr (std::is_same_v<V, double>)
                lua_pushnumber(L, v);
            else if constexpr (std::is_same_v<V, std::string>)
                lua_pushlstring(L, v.data(), v.size());
            else
                v.push(L);
        },
        value);
}

}  // namespace tw
