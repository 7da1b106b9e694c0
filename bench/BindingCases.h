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

struct Probe {
    double value = 1;
    static double Twice(double x) { return 2 * x; }
    static int TwiceInt(int x) { return 2 * x; }
    static int TwiceShort(short x) { return 2 * x; }
    static float TwiceFloat(float x) { return 2 * x; }
    double Get() const { return value; }
};
// The same object with an instance property, so its `__index` has to be a function.
struct PropProbe {
    double value = 1;
    double Get() const { return value; }
};

// One state with both bindings and the loops that exercise them; made once per process.
inline ScriptState& bindingState() {
    static ScriptState* state = [] {
        defineClass<Probe>("Probe")
            .constructor<>()
            .staticMethod("Twice", fixed<&Probe::Twice>)
            .staticMethod("TwiceInt", &Probe::TwiceInt)
            .staticMethod("TwiceShort", &Probe::TwiceShort)
            .staticMethod("TwiceFloat", &Probe::TwiceFloat)
            .method("Get", &Probe::Get);
        defineClass<PropProbe>("PropProbe").constructor<>().field("value", &PropProbe::value).method("Get", &PropProbe::Get);
        auto* s = new ScriptState();
        s->exportTypes();
        hand::install(s->L());
        s->doString(R"(
function loopAbs(n) local abs = math.abs local s = 0 for i = 1, n do s = s + abs(-i) end return s end
function loopAbsLookup(n) local s = 0 for i = 1, n do s = s + math.abs(-i) end return s end
function loopStatic(n) local f = Probe.Twice local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopHandStatic(n) local f = HandProbe.Twice local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticInt(n) local f = Probe.TwiceInt local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticShort(n) local f = Probe.TwiceShort local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticFloat(n) local f = Probe.TwiceFloat local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticLookup(n) local s = 0 for i = 1, n do s = s + Probe.Twice(i) end return s end
function loopHandStaticLookup(n) local s = 0 for i = 1, n do s = s + HandProbe.Twice(i) end return s end
local probe, hand = Probe.New(), HandProbe.New()
local prop, handProp = PropProbe.New(), HandPropProbe.New()
function loopColon(n) local p = probe local s = 0 for i = 1, n do s = s + p:Get() end return s end
function loopHandColon(n) local p = hand local s = 0 for i = 1, n do s = s + p:Get() end return s end
function loopPropColon(n) local p = prop local s = 0 for i = 1, n do s = s + p:Get() end return s end
function loopHandPropColon(n) local p = handProp local s = 0 for i = 1, n do s = s + p:Get() end return s end
function loopPropGet(n) local p = prop local s = 0 for i = 1, n do s = s + p.value end return s end
function loopHandPropGet(n) local p = handProp local s = 0 for i = 1, n do s = s + p.value end return s end
function loopPropSet(n) local p = prop for i = 1, n do p.value = i end return p.value end
function loopHandPropSet(n) local p = handProp for i = 1, n do p.value = i end return p.value end
-- Construction and collection: the full collection at the end frees what the loop left.
function loopNew(n) local New = Probe.New for i = 1, n do local p = New() end collectgarbage() return n end
function loopHandNew(n) local New = HandProbe.New for i = 1, n do local p = New() end collectgarbage() return n end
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
    auto loop = [](const char* fn) { return [fn](int n) { runLuaLoop(fn, n); }; };
    return {
        {"static call", loop("loopStatic"), loop("loopHandStatic"), 1.05},
        {"static call with lookup", loop("loopStaticLookup"), loop("loopHandStaticLookup"), 1.05},
        {"':' call (no properties)", loop("loopColon"), loop("loopHandColon"), 1.10},
        {"':' call (with properties)", loop("loopPropColon"), loop("loopHandPropColon"), 1.10},
        {"property get", loop("loopPropGet"), loop("loopHandPropGet"), 1.02},
        {"property set", loop("loopPropSet"), loop("loopHandPropSet"), 1.10},
        {"New + collection", loop("loopNew"), loop("loopHandNew"), 1.10},
        {"ScriptFunction call", [](int n) { scriptFunctionCall(n); }, [](int n) { handPcall(n, 0); }, 1.05},
        {"ScriptFunction invoke", [](int n) { scriptFunctionInvoke(n); }, [](int n) { handPcall(n, 1); }, 1.05},
    };
}

}  // namespace tw::bench
