// Costs of the script binding and the frame loop, each against its baseline in the same run:
//   every case of BindingCases.h (static, ':' and property access, New, ScriptFunction calls)
//   against the hand-written binding of HandBinding.h: each iteration times both, and the "ratio"
//   counter is the generated binding's time over the hand-written one's (under LuaJIT with the
//   compiler on and off)
//   the static operation taking an int, a short and a float instead of a double, against math.abs
//   (under PUC Lua only: LuaJIT compiles math.abs inline)
//   FrameEvent:Fire with 1,000 and 10,000 handlers (each run protected)        vs  a Lua loop calling them
//   one engine frame of 10,000 components with empty Update hooks              vs  10,000 virtual calls
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "BindingCases.h"
#include "platform/engine/Engine.h"

namespace tw {
namespace {

constexpr int LoopCalls = 100000;

// The machine's other load makes single runs noisy: every benchmark also reports its fastest repetition.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
#define TW_BENCHMARK(fn) BENCHMARK(fn)->ComputeStatistics("min", fastest)

// Each iteration runs the hand-written binding and then the generated one (timeCase of Cases.h).
void runCase(benchmark::State& st, const bench::Case& c, bool jit) {
    bench::setJit(jit);
    bench::timeCase(st, c, LoopCalls);
    bench::setJit(true);
}

[[maybe_unused]] const bool registered = [] {
    bool luajit = false;
#ifdef LUA_JITLIBNAME
    luajit = true;
#endif
    for (const auto& c : bench::cases()) {
        for (bool jit : luajit ? std::vector<bool>{true, false} : std::vector<bool>{false}) {
            std::string name = "BM_Bind/" + c.name + (luajit ? (jit ? "/jit" : "/nojit") : "");
            benchmark::RegisterBenchmark(name.c_str(), [c, jit](benchmark::State& st) { runCase(st, c, jit); })
                ->UseManualTime()
                ->ComputeStatistics("min", fastest);
        }
    }
    return true;
}();

void runLoop(benchmark::State& st, const char* fn) {
    ScriptFunction f = bench::bindingState().function(fn);
    for (auto _ : st) benchmark::DoNotOptimize(f.invoke<double>(LoopCalls));
    st.SetItemsProcessed(st.iterations() * LoopCalls);
}

[[maybe_unused]] void BM_Lua_MathAbs(benchmark::State& st) { runLoop(st, "loopAbs"); }
void BM_Lua_BoundStatic(benchmark::State& st) { runLoop(st, "loopStatic"); }
void BM_Lua_BoundStaticInt(benchmark::State& st) { runLoop(st, "loopStaticInt"); }
void BM_Lua_BoundStaticShort(benchmark::State& st) { runLoop(st, "loopStaticShort"); }
void BM_Lua_BoundStaticFloat(benchmark::State& st) { runLoop(st, "loopStaticFloat"); }
#ifndef LUA_JITLIBNAME  // LuaJIT compiles math.abs inline: no baseline there
TW_BENCHMARK(BM_Lua_MathAbs);
#endif
TW_BENCHMARK(BM_Lua_BoundStatic);
TW_BENCHMARK(BM_Lua_BoundStaticInt);
TW_BENCHMARK(BM_Lua_BoundStaticShort);
TW_BENCHMARK(BM_Lua_BoundStaticFloat);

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
