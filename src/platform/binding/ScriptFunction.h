#pragma once
// ScriptFunction and ScriptTable: registry references to a Lua function and a Lua table that host
// code calls. Calls run in protected mode with a traceback handler (binding::ProtectedCall, the one
// host-to-script call); a script error comes back as ScriptError (message and traceback), the stack
// is left as it was, and the state stays usable.
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "platform/engine/StringMap.h"
#include "platform/binding/Stack.h"

namespace tw {

namespace binding {
// Registers the traceback handler of protected calls in a new state and notes its registry slot;
// gives the scripts tidewell.pcall(fn, ...), a pcall whose error value carries the traceback.
void installErrorHandling(lua_State* L, StateLife& life);

// The one way the host calls into the scripts. Making it notes the stack top and pushes the
// traceback handler; the caller pushes the function and its arguments and calls run(). Whatever
// happens on the way (an argument that cannot be pushed, a script error, a result that does not
// convert), the stack is back at the noted top when the ProtectedCall goes.
//   binding::ProtectedCall call(life);
//   lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
//   Stack<int>::push(L, 5);
//   call.run(1);                       // the result at index -1 until `call` goes
class ProtectedCall {
public:
    explicit ProtectedCall(const StateLife& life) : ProtectedCall(life.L, life.errorHandlerRef) {}
    // On the stack of `L`, a thread of the state whose handler is at `handlerRef`.
    ProtectedCall(lua_State* L, int handlerRef) : L_(L), top_(lua_gettop(L)) {
        lua_rawgeti(L_, LUA_REGISTRYINDEX, handlerRef);
    }
    ~ProtectedCall() { lua_settop(L_, top_); }
    ProtectedCall(const ProtectedCall&) = delete;
    ProtectedCall& operator=(const ProtectedCall&) = delete;

    // Makes room for `n` more values; throws ScriptError when the stack cannot grow.
    void reserve(int n);
    // Calls the function pushed first with every value pushed after it, leaving `nresults` results;
    // a script error becomes ScriptError carrying its message and traceback.
    void run(int nresults = 0) { runWith(lua_gettop(L_) - top_ - 2, nresults); }
    // The same when the caller knows it pushed `nargs` arguments after the function.
    void runWith(int nargs, int nresults) {
        if (lua_pcall(L_, nargs, nresults, top_ + 1) != 0) raise();
    }
    // Leaves the results of run() on the stack past this object's end (the handler is removed).
    void keepResults();

private:
    [[noreturn]] void raise();
    lua_State* L_;
    int top_;
};

// Pushes table[name] of the table or userdata at `index` as Lua's own indexing does, following
// __index metamethods in protected mode (a metamethod's error becomes ScriptError); nil for a value
// that cannot be indexed.
void pushField(lua_State* L, int index, std::string_view name);
}  // namespace binding

class ScriptFunction : public ScriptRef {
public:
    ScriptFunction() = default;
    ScriptFunction(lua_State* L, int index) : ScriptRef(L, index) {}

    // Calls the function with `args`, dropping its results.
    template <class... Args>
    void call(Args&&... args) const {
        binding::ProtectedCall pc(requireLife());
        pushArguments(pc, std::forward<Args>(args)...);
        pc.runWith(static_cast<int>(sizeof...(Args)), 0);
    }

    // Calls the function with a list of values decided at run time, dropping its results.
    void callValues(const ScriptValues& args) const;

    // Calls the function and converts its first result (nil is R's empty value where R allows it).
    template <class R, class... Args>
    R invoke(Args&&... args) const {
        binding::ProtectedCall pc(requireLife());
        pushArguments(pc, std::forward<Args>(args)...);
        pc.runWith(static_cast<int>(sizeof...(Args)), 1);
        lua_State* L = stateLife().L;
        auto value = Stack<R>::get(L, lua_gettop(L));
        return Stack<R>::pass(value);
    }

private:
    const StateLife& requireLife() const {
        if (!valid()) throwReleased();
        return stateLife();
    }
    template <class... Args>
    void pushArguments(binding::ProtectedCall& pc, Args&&... args) const {
        lua_State* L = stateLife().L;
        // A few values always fit: Lua keeps LUA_MINSTACK free slots for C code.
        if constexpr (sizeof...(Args) + 3 > LUA_MINSTACK / 2) pc.reserve(static_cast<int>(sizeof...(Args)) + 1);
        lua_rawgeti(L, LUA_REGISTRYINDEX, registrySlot());  // valid: requireLife has checked
        (Stack<std::decay_t<Args>>::push(L, std::forward<Args>(args)), ...);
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
    // The values at 1..#t (the array part as the length operator counts it), read without metamethods.
    ScriptValues arrayPart() const;
    // The value as a table when it is one (a reference to a Lua table), otherwise an empty ScriptTable.
    static ScriptTable from(const ScriptValue& value);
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
