#pragma once
// The binding comparisons shared by the timing benchmarks (BindingBench.cpp) and the instruction
// counts (BindingCount.cpp, run under callgrind by bench/binding_ratios.sh): each case runs the same
// operation through the generated binding and through the hand-written one of HandBinding.h.
// Lua loops run `n` iterations; the ScriptFunction cases make `n` calls from C++.
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Cases.h"
#include "HandBinding.h"
#include "platform/binding/ClassBinder.h"
#include "platform/binding/ScriptState.h"

namespace tw::bench {

// The benchmarked classes, declared the way src/ declares its classes: plain function and member
// pointers, integer and double members. Small has 3 instance members, Big 30.
struct Small {
    int x = 0;
    int get() const { return x; }
    void set(int v) { x = v; }
    static int f(int i) { return i + 1; }
    static Small* Inst() {
        static Small one;
        return &one;
    }
};
struct Big {
    int x = 0;
    double a0 = 0, a1 = 0, a2 = 0, a3 = 0, a4 = 0, a5 = 0, a6 = 0, a7 = 0, a8 = 0, a9 = 0, a10 = 0, a11 = 0, a12 = 0, a13 = 0, a14 = 0, a15 = 0, a16 = 0, a17 = 0, a18 = 0, a19 = 0, a20 = 0, a21 = 0, a22 = 0, a23 = 0, a24 = 0, a25 = 0, a26 = 0;
    int get() const { return x; }
    void set(int v) { x = v; }
    static int f(int i) { return i + 1; }
    static Big* Inst() {
        static Big one;
        return &one;
    }
};

template <class T>
ClassBinder<T> declareBenchClass(const std::string& name) {
    auto c = defineClass<T>(name);
    c.constructor()
        .field("x", &T::x)
        .method("get", &T::get)
        .method("set", &T::set)
        .staticMethod("f", &T::f)
        .staticProperty("Inst", &T::Inst);
    return c;
}

// The loops of one case, for a class table named T (the bound class or its hand-written twin).
inline std::string benchLoops(const std::string& suffix, const std::string& T) {
    std::string s = R"(
function loopStaticLocal@(n) local f = $.f local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStatic@(n) local s = 0 for i = 1, n do s = s + $.f(i) end return s end
function loopStaticProperty@(n) local v for i = 1, n do v = $.Inst end return n end
local p@ = $.New()
function loopGetCall@(n) local p = p@ local s = 0 for i = 1, n do s = s + p:get() end return s end
function loopSetCall@(n) local p = p@ for i = 1, n do p:set(i) end return n end
function loopGet@(n) local p = p@ local s = 0 for i = 1, n do s = s + p.x end return s end
function loopSet@(n) local p = p@ for i = 1, n do p.x = i end return n end
-- Construction and collection: the full collection at the end frees what the loop left.
function loopNew@(n) local New = $.New for i = 1, n do local p = New() end collectgarbage() return n end
)";
    std::string out;
    for (char ch : s) {
        if (ch == '@')
            out += suffix;
        else if (ch == '$')
            out += T;
        else
            out += ch;
    }
    return out;
}

// One state with both bindings and the loops that exercise them; made once per process.
inline ScriptState& bindingState() {
    static ScriptState* state = [] {
        declareBenchClass<Small>("BenchSmall");
        auto big = declareBenchClass<Big>("BenchBig");
        // 27 more data members.
        big.field("a0", &Big::a0).field("a1", &Big::a1).field("a2", &Big::a2).field("a3", &Big::a3).field("a4", &Big::a4).field("a5", &Big::a5).field("a6", &Big::a6).field("a7", &Big::a7).field("a8", &Big::a8).field("a9", &Big::a9).field("a10", &Big::a10).field("a11", &Big::a11).field("a12", &Big::a12).field("a13", &Big::a13).field("a14", &Big::a14).field("a15", &Big::a15).field("a16", &Big::a16).field("a17", &Big::a17).field("a18", &Big::a18).field("a19", &Big::a19).field("a20", &Big::a20).field("a21", &Big::a21).field("a22", &Big::a22).field("a23", &Big::a23).field("a24", &Big::a24).field("a25", &Big::a25).field("a26", &Big::a26);
        auto* s = new ScriptState();
        s->exportTypes();
        hand::install(s->L());
        s->doString(benchLoops("Small", "BenchSmall") + benchLoops("HandSmall", "HandSmall") + benchLoops("Big", "BenchBig") +
                    benchLoops("HandBig", "HandBig") + R"(
-- The loops' own bookkeeping, taken off both sides (the static property's loop is the set loop's).
function loopEmptySum(n) local s = 0 for i = 1, n do s = s + i end return s end
function loopEmpty(n) local v for i = 1, n do v = i end return n end
function loopEmptyNew(n) for i = 1, n do local p = i end collectgarbage() return n end
function add(a, b) return a + b end
)");
        return s;
    }();
    return *state;
}

// Turns LuaJIT's compiler off (or on) for the whole state; nothing under PUC Lua.
inline void setJit(bool on) {
    bindingState().doString(on ? "if jit then jit.on() end" : "if jit then jit.off() jit.flush() end");
}

inline void runLuaLoop(const char* fn, int n) {
    ScriptFunction f = bindingState().function(fn);
    (void)f.invoke<double>(n);
}

// ScriptFunction::call and invoke<double>, and the hand-written lua_pcall with the same message
// handler doing the same work.
inline void scriptFunctionCall(int n) {
    ScriptFunction add = bindingState().function("add");
    for (int i = 0; i < n; ++i) add.call(1.0, 2.0);
}
inline double scriptFunctionInvoke(int n) {
    ScriptFunction add = bindingState().function("add");
    double s = 0;
    for (int i = 0; i < n; ++i) s += add.invoke<double>(1.0, 2.0);
    return s;
}
inline double handPcall(int n, int nresults) {
    ScriptState& state = bindingState();
    lua_State* L = state.L();
    const int handler = state.life()->errorHandlerRef;
    lua_getglobal(L, "add");
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    double s = 0;
    for (int i = 0; i < n; ++i) {
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        // As ScriptFunction::invoke<double>, the result must be a number.
        if (lua_pcall(L, 2, nresults, top + 1) == 0 && nresults > 0) {
            if (lua_type(L, -1) != LUA_TNUMBER) throw std::runtime_error("number expected");
            s += lua_tonumber(L, -1);
        }
        lua_settop(L, top);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return s;
}

inline std::vector<Case> cases() {
    auto loop = [](std::string fn) { return [fn](int n) { runLuaLoop(fn.c_str(), n); }; };
    struct Row {
        const char* name;
        const char* loop;
        const char* empty;
        double target;
    };
    const Row rows[] = {
        {"static f(i) through a local", "loopStaticLocal", "loopEmptySum", 1.10},
        {"static T.f(i)", "loopStatic", "loopEmptySum", 1.10},
        {"static property T.Inst", "loopStaticProperty", "loopEmpty", 1.10},
        {"p:get()", "loopGetCall", "loopEmptySum", 1.08},
        {"p:set(i)", "loopSetCall", "loopEmpty", 1.08},
        {"property get p.x", "loopGet", "loopEmptySum", 1.05},
        {"property set p.x = i", "loopSet", "loopEmpty", 1.05},
        {"New + collection", "loopNew", "loopEmptyNew", 1.08},
    };
    std::vector<Case> out;
    for (const char* size : {"Small", "Big"})
        for (const Row& r : rows)
            out.push_back({std::string(r.name) + " (" + (size[0] == 'S' ? "3" : "30") + " members)",
                           loop(r.loop + std::string(size)), loop(r.loop + std::string("Hand") + size), r.target,
                           loop(r.empty)});
    out.push_back({"ScriptFunction call", [](int n) { scriptFunctionCall(n); }, [](int n) { handPcall(n, 0); }, 1.05});
    out.push_back({"ScriptFunction invoke", [](int n) { scriptFunctionInvoke(n); }, [](int n) { handPcall(n, 1); }, 1.05});
    return out;
}

}  // namespace tw::bench
