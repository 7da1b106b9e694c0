// Costs of the script binding and the frame loop, each against its baseline in the same run:
//   a Lua loop calling a bound static operation / a bound instance operation  vs  math.abs
//   the same static operation taking an int, a short and a float instead of a double
//   ScriptFunction::call with two numbers                                      vs  a hand-written lua_pcall
//   FrameEvent:Fire with 1,000 and 10,000 handlers (each run protected)        vs  a Lua loop calling them
//   one engine frame of 10,000 components with empty Update hooks              vs  10,000 virtual calls
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/script/ClassBinder.h"
#include "platform/script/ScriptState.h"

namespace tw {
namespace {

constexpr int LoopCalls = 100000;

// The machine's other load makes single runs noisy: every benchmark also reports its fastest repetition.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define TW_BENCHMARK(fn) BENCHMARK(fn)->ComputeStatistics("min", fastest)

struct Probe {
    double value = 1;
    static double Twice(double x) { return 2 * x; }
    static int TwiceInt(int x) { return 2 * x; }
    static int TwiceShort(short x) { return 2 * x; }
    static float TwiceFloat(float x) { return 2 * x; }
    double Get() const { return value; }
};

ScriptState& benchState() {
    static ScriptState* state = [] {
        defineClass<Probe>("Probe")
            .constructor<>()
            .staticMethod("Twice", &Probe::Twice)
            .staticMethod("TwiceInt", &Probe::TwiceInt)
            .staticMethod("TwiceShort", &Probe::TwiceShort)
            .staticMethod("TwiceFloat", &Probe::TwiceFloat)
            .method("Get", &Probe::Get);
        auto* s = new ScriptState();
        s->exportTypes();
        s->doString(R"(
local abs, N = math.abs, ...
function loopAbs(n) local abs = math.abs local s = 0 for i = 1, n do s = s + abs(-i) end return s end
function loopStatic(n) local f = Probe.Twice local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticInt(n) local f = Probe.TwiceInt local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticShort(n) local f = Probe.TwiceShort local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticFloat(n) local f = Probe.TwiceFloat local s = 0 for i = 1, n do s = s + f(i) end return s end
function loopStaticLookup(n) local s = 0 for i = 1, n do s = s + Probe.Twice(i) end return s end
function loopAbsLookup(n) local s = 0 for i = 1, n do s = s + math.abs(-i) end return s end
local probe = Probe.New()
function loopInstance(n) local p = probe local s = 0 for i = 1, n do s = s + p:Get() end return s end
function add(a, b) return a + b end
)");
        return s;
    }();
    return *state;
}

void runLoop(benchmark::State& st, const char* fn) {
    ScriptFunction f = benchState().function(fn);
    for (auto _ : st) benchmark::DoNotOptimize(f.invoke<double>(LoopCalls));
    st.SetItemsProcessed(st.iterations() * LoopCalls);
}

void BM_Lua_MathAbs(benchmark::State& st) { runLoop(st, "loopAbs"); }
void BM_Lua_BoundStatic(benchmark::State& st) { runLoop(st, "loopStatic"); }
void BM_Lua_BoundStaticInt(benchmark::State& st) { runLoop(st, "loopStaticInt"); }
void BM_Lua_BoundStaticShort(benchmark::State& st) { runLoop(st, "loopStaticShort"); }
void BM_Lua_BoundStaticFloat(benchmark::State& st) { runLoop(st, "loopStaticFloat"); }
void BM_Lua_MathAbsWithLookup(benchmark::State& st) { runLoop(st, "loopAbsLookup"); }
void BM_Lua_BoundStaticWithLookup(benchmark::State& st) { runLoop(st, "loopStaticLookup"); }
void BM_Lua_BoundInstanceColon(benchmark::State& st) { runLoop(st, "loopInstance"); }
TW_BENCHMARK(BM_Lua_MathAbs);
TW_BENCHMARK(BM_Lua_BoundStatic);
TW_BENCHMARK(BM_Lua_BoundStaticInt);
TW_BENCHMARK(BM_Lua_BoundStaticShort);
TW_BENCHMARK(BM_Lua_BoundStaticFloat);
TW_BENCHMARK(BM_Lua_MathAbsWithLookup);
TW_BENCHMARK(BM_Lua_BoundStaticWithLookup);
TW_BENCHMARK(BM_Lua_BoundInstanceColon);

void BM_Call_HandWrittenPcall(benchmark::State& st) {
    lua_State* L = benchState().L();
    lua_getglobal(L, "add");
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : st) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        if (lua_pcall(L, 2, 0, 0) != 0) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
void BM_Call_ScriptFunction(benchmark::State& st) {
    ScriptFunction add = benchState().function("add");
    for (auto _ : st) add.call(1.0, 2.0);
}
TW_BENCHMARK(BM_Call_HandWrittenPcall);
TW_BENCHMARK(BM_Call_ScriptFunction);

// The runtime's frame event with `n` handlers, and the same handlers in a plain list.
ScriptState& eventState() {
    static ScriptState* state = [] {
        auto* s = new ScriptState();
        s->addSearchPath(TIDEWELL_RUNTIME_LUA_DIR);
        s->start();
        s->doString(R"(
hits = 0
function makeHandlers(n)
  FrameEvent = tidewell.Event.new("FrameEvent")
  plain = {}
  for i = 1, n do
    local h = function(dt) hits = hits + dt end
    FrameEvent:Add(h)
    plain[i] = h
  end
end
function fireEvent() FrameEvent:Fire(1) end
function callPlain() for i = 1, #plain do plain[i](1) end end
)");
        return s;
    }();
    return *state;
}
void runEvent(benchmark::State& st, const char* fn) {
    eventState().function("makeHandlers").call(static_cast<double>(st.range(0)));
    ScriptFunction f = eventState().function(fn);
    for (auto _ : st) f.call();
    st.SetItemsProcessed(st.iterations() * st.range(0));
}
void BM_Event_PlainLoop(benchmark::State& st) { runEvent(st, "callPlain"); }
void BM_Event_Fire(benchmark::State& st) { runEvent(st, "fireEvent"); }
TW_BENCHMARK(BM_Event_PlainLoop)->Arg(1000)->Arg(10000);
TW_BENCHMARK(BM_Event_Fire)->Arg(1000)->Arg(10000);

constexpr int Components = 10000;

struct Empty : SceneComponent {
    void Update() override {}
};

struct Virtual {
    virtual ~Virtual() = default;
    virtual void Update() {}
};
struct VirtualEmpty : Virtual {
    void Update() override {}
};

void BM_Frame_PlainVirtualCalls(benchmark::State& st) {
    std::vector<std::unique_ptr<Virtual>> objects;
    for (int i = 0; i < Components; ++i) objects.push_back(std::make_unique<VirtualEmpty>());
    for (auto _ : st)
        for (auto& o : objects) {
            o->Update();
            benchmark::ClobberMemory();
        }
}
// The same loop over objects as large as an engine component, so both walk the same memory.
struct VirtualComponentSized : Virtual {
    char payload[sizeof(Empty) - sizeof(Virtual)];
    void Update() override {}
};
void BM_Frame_PlainVirtualCallsComponentSized(benchmark::State& st) {
    std::vector<std::unique_ptr<Virtual>> objects;
    for (int i = 0; i < Components; ++i) objects.push_back(std::make_unique<VirtualComponentSized>());
    for (auto _ : st)
        for (auto& o : objects) {
            o->Update();
            benchmark::ClobberMemory();
        }
}
void BM_Frame_EngineStep(benchmark::State& st) {
    Engine engine;
    engine.time.fixedDeltaTime = 1000;  // only per-frame hooks
    for (int i = 0; i < Components; ++i) engine.createObject("c").addComponent<Empty>();
    engine.step(0.01);
    for (auto _ : st) engine.step(0.01);
}
// The same frame with the components side by side on one object: shows how much of the cost above
// is the memory traffic of 10,000 separately allocated objects rather than the loop itself.
void BM_Frame_EngineStepOneObject(benchmark::State& st) {
    Engine engine;
    engine.time.fixedDeltaTime = 1000;
    auto& object = engine.createObject("c");
    for (int i = 0; i < Components; ++i) object.addComponent<Empty>();
    engine.step(0.01);
    for (auto _ : st) engine.step(0.01);
}
// The first frame loop with profiling on: every hook is timed under its section.
void BM_Frame_EngineStepProfiled(benchmark::State& st) {
    Engine engine;
    engine.time.fixedDeltaTime = 1000;
    for (int i = 0; i < Components; ++i) engine.createObject("c").addComponent<Empty>();
    FrameProfiler& profiler = engine.startProfiling();
    engine.step(0.01);
    for (auto _ : st) {
        profiler.beginFrame();
        engine.step(0.01);
        profiler.endFrame();
    }
}
TW_BENCHMARK(BM_Frame_PlainVirtualCalls);
TW_BENCHMARK(BM_Frame_PlainVirtualCallsComponentSized);
TW_BENCHMARK(BM_Frame_EngineStep);
TW_BENCHMARK(BM_Frame_EngineStepOneObject);
TW_BENCHMARK(BM_Frame_EngineStepProfiled);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
