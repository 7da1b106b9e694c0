// Calls from the host into the scripts: protected calls with a traceback handler, the conversion
// of their errors into ScriptError, and the lookups of ScriptTable and ScriptFunction.
#include "platform/binding/ScriptFunction.h"
#include "platform/binding/ScriptState.h"

namespace tw {
namespace {

// Only the address matters: as a light userdata key in the registry it cannot clash with string
// keys or with luaL_ref's integers.
char tracebackKey;

// The error value becomes {message, traceback}; the traceback comes from the debug library's
// function as it was when the state was made, so that scripts replacing it change nothing.

int errorHandler(lua_State* L) {
    lua_settop(L, 1);
    // lua_isstring also accepts numbers, so error(5) keeps its value. Anything else is turned into
    // text by its __tostring or, when it has none, by a message naming its type; either way the
    // new text replaces the value at index 1.
    if (!lua_isstring(L, 1)) {
        if (!luaL_callmeta(L, 1, "__tostring"))
            lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    lua_createtable(L, 2, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_pushlightuserdata(L, &tracebackKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, "");
        // Level 1 would be this handler itself, so the trace starts at level 2, the function that
        // raised the error.
        lua_pushinteger(L, 2);
        // Protected, because an error raised inside the handler would lose the original message.
        // If it fails, entry 2 stays nil and the message still gets through.
        if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) {
            const char* text = lua_tostring(L, -1);
            while (*text == '\n') ++text;
            lua_pushstring(L, text);
            lua_rawseti(L, -3, 2);
        }
    }
    // Each path leaves one value above the table: the traceback text, the failed call's error, or
    // whatever non-function the registry held. Popping it puts the table on top to be returned.
    lua_pop(L, 1);
    return 1;
}

// tidewell.pcall(fn, ...): calls fn(...) in protected mode; gives true and fn's results, or false and
// the error's message followed by its traceback. Upvalue 1: the traceback handler.
int runProtected(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const int nargs = lua_gettop(L) - 1;
    // The handler goes beneath fn and its arguments, at index 1, where lua_pcall is told to find
    // it and where it stays after the call.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    if (lua_pcall(L, nargs, LUA_MULTRET, 1) == 0) {
        lua_pushboolean(L, 1);
        // True takes the handler's slot, so (handler, a, b) becomes (true, a, b) and three values
        // are returned without moving the results.
        lua_replace(L, 1);
        return lua_gettop(L);
    }
    lua_pushboolean(L, 0);
    // The stack is now handler, error value, false. The index of the error value goes from -2 to
    // -3 once the message has been pushed.
    if (lua_istable(L, -2)) {
        lua_rawgeti(L, -2, 1);
        lua_rawgeti(L, -3, 2);
        if (lua_isstring(L, -1)) {
            lua_pushliteral(L, "\n");
            lua_insert(L, -2);
            lua_concat(L, 3);
        } else {
            lua_pop(L, 1);
        }
    } else {
        // The error is not a table when Lua did not run the handler, as on memory exhaustion, or
        // when the handler itself failed; the value is then passed on as it is.
        lua_pushvalue(L, -2);
    }
    return 2;
}

}  // namespace

// Must run after the debug library is opened and before any script that could replace
// debug.traceback, since the function is captured here.
void binding::installErrorHandling(lua_State* L, StateLife& life) {
    lua_pushcfunction(L, errorHandler);
    life.errorHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, &tracebackKey);
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_remove(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);

    lua_getglobal(L, "tidewell");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops one copy; the other stays on the stack to receive `pcall` below, just
        // as an existing table would.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "tidewell");
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, life.errorHandlerRef);
    lua_pushcclosure(L, runProtected, 1);
    lua_setfield(L, -2, "pcall");
    lua_pop(L, 1);
}

void binding::ProtectedCall::reserve(int n) {
    // lua_checkstack reports a stack that would grow past its limit by returning 0, which is
    // thrown here before anything is pushed.
    if (!lua_checkstack(L_, n)) throw ScriptError("too many arguments for a script call", "");
}

// The error value of a failed call, made by the handler, becomes ScriptError.
void binding::ProtectedCall::raise() {
    std::string message, traceback;
    if (lua_istable(L_, -1)) {
        lua_rawgeti(L_, -1, 1);
        // The text is copied into the std::string before the pop, since Lua may free a string that
        // is no longer referenced. A message that is neither a string nor a number leaves
        // `message` empty.
        if (const char* m = lua_tostring(L_, -1)) message = m;
        lua_pop(L_, 1);
        lua_rawgeti(L_, -1, 2);
        if (const char* t = lua_tostring(L_, -1)) traceback = t;
        lua_pop(L_, 1);
    } else if (const char* m = lua_tostring(L_, -1)) {
        message = m;
    } else {
        message = "error in error handling";
    }
    throw ScriptError(std::move(message), std::move(traceback));
}

void binding::ProtectedCall::keepResults() {
    // Takes out the slot just above the saved top, so the results slide down by one, then raises
    // top_ to cover them: with top_ 3 and one result at 5, the result ends at 4 and top_ is 4.
    lua_remove(L_, top_ + 1);
    top_ = lua_gettop(L_);
}

void ScriptFunction::throwReleased() { throw ScriptError("attempt to call an empty or released script function", ""); }

namespace {
int protectedGet(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}
}  // namespace

void binding::pushField(lua_State* L, int index, std::string_view name) {
    // A negative index is made absolute, because the pushes below would shift what it refers to:
    // with five values on the stack, -1 becomes 5.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    if (lua_istable(L, index)) {
        lua_pushlstring(L, name.data(), name.size());
        // The raw lookup cannot run a metamethod, so a field the table itself holds is found
        // without a protected call. Only a nil result goes on to the metatable.
        lua_rawget(L, index);
        if (!lua_isnil(L, -1)) return;
        lua_pop(L, 1);
    } else if (lua_type(L, index) != LUA_TUSERDATA) {
        lua_pushnil(L);
        return;
    }
    if (!lua_getmetatable(L, index)) {
        lua_pushnil(L);
        return;
    }
    lua_pop(L, 1);  // look again through __index, protected
    // An __index function may raise, so the second lookup runs through protectedGet, and
    // keepResults leaves its single value on the stack for the caller.
    ProtectedCall pc(L, ScriptState::from(L).life()->errorHandlerRef);
    lua_pushcfunction(L, protectedGet);
    lua_pushvalue(L, index);
    lua_pushlstring(L, name.data(), name.size());
    pc.run(1);
    pc.keepResults();
}

void ScriptFunction::callValues(const ScriptValues& args) const {
    binding::ProtectedCall pc(requireLife());
    // One slot for each argument and one for the function: three arguments need four.
    pc.reserve(static_cast<int>(args.size()) + 1);
    lua_State* L = stateLife().L;
    push(L);
    for (const auto& v : args) v.push(L);
    pc.run(0);
}

void ScriptTable::pushField(lua_State* L, std::string_view name) const {
    push(L);
    if (!lua_istable(L, -1)) return;
    binding::pushField(L, -1, name);
    lua_remove(L, -2);
}

ScriptValues ScriptTable::arrayPart() const {
    ScriptValues out;
    if (!valid()) return out;
    lua_State* L = state();
    const int top = lua_gettop(L);
    push(L);
    // For a table with holes the length may be any border, so the list can end before a hole or
    // contain nil values.
    const int n = static_cast<int>(lua_objlen(L, -1));
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, top + 1, i);
        out.push_back(ScriptValue::fromStack(L, -1));
        lua_pop(L, 1);
    }
    lua_settop(L, top);
    return out;
}

ScriptTable ScriptTable::from(const ScriptValue& value) {
    const auto* ref = std::get_if<ScriptRef>(&value.value);
    if (!ref || !ref->valid()) return {};
    lua_State* L = ref->state();
    ref->push(L);
    ScriptTable t;
    // The ScriptTable must be made while the value is still on the stack, before the pop. A
    // reference to something else, such as a function, gives an empty table.
    if (lua_istable(L, -1)) t = ScriptTable(L, -1);
    lua_pop(L, 1);
    return t;
}

ScriptFunction ScriptTable::function(std::string_view name) const {
    if (!valid()) return {};
    lua_State* L = state();
    // A destructor resets the stack because pushField may throw a ScriptError from an __index
    // function; both ways out leave the stack as it was found.
    struct Restore {
        lua_State* L;
        int top;
        ~Restore() { lua_settop(L, top); }
    } restore{L, lua_gettop(L)};
    pushField(L, name);
    ScriptFunction fn;
    if (lua_isfunction(L, -1)) fn = ScriptFunction(L, -1);
    return fn;
}

}  // namespace tw
