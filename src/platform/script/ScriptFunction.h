#pragma once
// ScriptFunction and ScriptTable: registry references to a Lua function and a Lua table that host
// code calls. Calls run in protected mode with a traceback handler; a script error comes back as
// ScriptError (message and traceback) and the state stays usable.
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/engine/WebRequest.h"
#include "platform/script/Stack.h"

namespace tw {

namespace binding {
// Registers the traceback handler of protected calls in a new state and notes its registry slot.
void installErrorHandling(lua_State* L, StateLife& life);
// Pushes the state's error handler and returns its stack index.
int pushErrorHandler(lua_State* L);
// Runs lua_pcall with the handler at `handler`; on error pops it and throws ScriptError.
void protectedCall(lua_State* L, int nargs, int nresults, int handler);
// After a failed lua_pcall: turns the error value into ScriptError, restoring the stack below `handler`.
[[noreturn]] void raiseCallError(lua_State* L, int handler);
// Pushes table[name] of the table at `index`, following __index metamethods in protected mode (a
// metamethod's error becomes ScriptError).
void pushField(lua_State* L, int index, std::string_view name);
}  // namespace binding

class ScriptFunction : public ScriptRef {
public:
    ScriptFunction() = default;
    ScriptFunction(lua_State* L, int index) : ScriptRef(L, index) {}

    // Calls the function with `args`, dropping its results.
    template <class... Args>
    void call(Args&&... args) const {
        lua_State* L = requireState();
        int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, stateLife().errorHandlerRef);
        int handler = top + 1;
        lua_rawgeti(L, LUA_REGISTRYINDEX, registrySlot());
        (Stack<std::decay_t<Args>>::push(L, std::forward<Args>(args)), ...);
        if (lua_pcall(L, sizeof...(Args), 0, handler) != 0) binding::raiseCallError(L, handler);
        lua_settop(L, top);
    }

    // Calls the function with a list of values decided at run time, dropping its results.
    void callValues(const ScriptValues& args) const;

    // Calls the function and converts its first result (nil is R's empty value where R allows it).
    template <class R, class... Args>
    R invoke(Args&&... args) const {
        lua_State* L = requireState();
        int top = lua_gettop(L);
        int handler = binding::pushErrorHandler(L);
        push(L);
        (Stack<std::decay_t<Args>>::push(L, std::forward<Args>(args)), ...);
        binding::protectedCall(L, sizeof...(Args), 1, handler);
        struct Restore {
            lua_State* L;
            int top;
            ~Restore() { lua_settop(L, top); }
        } restore{L, top};
        auto value = Stack<R>::get(L, lua_gettop(L));
        return Stack<R>::pass(value);
    }

private:
    lua_State* requireState() const {
        if (!valid()) throwReleased();
        return stateLife().L;
    }
    [[noreturn]] static void throwReleased();
};

class ScriptTable : public ScriptRef {
public:
    ScriptTable() = default;
    ScriptTable(lua_State* L, int index) : ScriptRef(L, index) {}

    // Pushes the field `name` of the table (nil when the table is gone).
    void pushField(lua_State* L, std::string_view name) const;
    // The field as a function, or an empty ScriptFunction when it is not one.
    ScriptFunction function(std::string_view name) const;
    // Calls field `name` with `args` when it is a function; otherwise does nothing. Returns whether it called.
    template <class... Args>
    bool call(std::string_view name, Args&&... args) const {
        ScriptFunction fn = function(name);
        if (!fn) return false;
        fn.call(std::forward<Args>(args)...);
        return true;
    }
    // Same, passing the table itself first, as a method call.
    template <class... Args>
    bool callMethod(std::string_view name, Args&&... args) const {
        ScriptFunction fn = function(name);
        if (!fn) return false;
        fn.call(*this, std::forward<Args>(args)...);
        return true;
    }
};

template <>
struct Stack<ScriptFunction> : StackDefaults<ScriptFunction> {
    static ScriptFunction get(lua_State* L, int i) {
        if (!lua_isnoneornil(L, i) && !lua_isfunction(L, i)) expected(L, i, "function");
        return ScriptFunction(L, i);
    }
    static int push(lua_State* L, const ScriptFunction& f) {
        f.push(L);
        return 1;
    }
};

template <>
struct Stack<ScriptTable> : StackDefaults<ScriptTable> {
    static ScriptTable get(lua_State* L, int i) {
        if (!lua_isnoneornil(L, i) && !lua_istable(L, i)) expected(L, i, "table");
        return ScriptTable(L, i);
    }
    static int push(lua_State* L, const ScriptTable& t) {
        t.push(L);
        return 1;
    }
};

// A script function standing in for a host callback.
template <class R, class... A>
struct Stack<std::function<R(A...)>> : StackDefaults<std::function<R(A...)>> {
    static std::function<R(A...)> get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        if (!lua_isfunction(L, i)) expected(L, i, "function");
        ScriptFunction fn(L, i);
        if constexpr (std::is_void_v<R>)
            return [fn](A... args) { fn.call(std::forward<A>(args)...); };
        else
            return [fn](A... args) { return fn.template invoke<R>(std::forward<A>(args)...); };
    }
};

// A string-to-string dictionary: a Lua table of strings, or a StringDictionary object.
template <>
struct Stack<StringMap> : StackDefaults<StringMap> {
    static StringMap get(lua_State* L, int i) {
        if (lua_isnoneornil(L, i)) return {};
        if (lua_istable(L, i)) {
            StringMap out;
            lua_pushnil(L);
            while (lua_next(L, i)) {
                if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
                    lua_pop(L, 2);
                    throw ArgError(i, "a table of strings to strings expected");
                }
                out[lua_tostring(L, -2)] = lua_tostring(L, -1);
                lua_pop(L, 1);
            }
            return out;
        }
        return *static_cast<StringMap*>(binding::checkObject(L, i, &registeredType<StringMap>(L, i), false));
    }
    static int push(lua_State* L, const StringMap& m) {
        return Stack<std::shared_ptr<StringMap>>::push(L, std::make_shared<StringMap>(m));
    }
};

}  // namespace tw
