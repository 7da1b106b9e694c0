// UIList: the cost of refresh(false) after one scroll step, over 100 and over 100,000 records, with
// script callbacks bound. The step's cost follows the records near the window, so the two lists
// should cost about the same; "ratio" times both lists in the same iterations (large / small).
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "app/ExposedClasses.h"
#include "ui/UIList.h"

namespace tw {
namespace {

std::string listScene(const std::string& name) {
    std::ostringstream o;
    o << R"({"objects": [{"name": ")" << name << R"(", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [500, 800]}},
          {"type": "UIList", "fields": {"spacing": [20, 10]}}],
        "children": [{"name": "View", "components": [
            {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [500, 800]}},
            {"type": "Image"}, {"type": "ScrollRect", "fields": {"content": {"ref": "content"}}}],
          "children": [{"name": "Content", "id": "content", "components": [
              {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [500, 800]}}],
            "children": [{"name": "Row", "components": [
                {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [100, 50]}},
                {"type": "Image"}]}]}]}]}]})";
    return o.str();
}

struct Lists {
    Engine engine;
    ScriptState state;
    UIList* small = nullptr;
    UIList* large = nullptr;
    float offset = 0;

    Lists(int smallCount, int largeCount) {
        registerExposedClasses();
        state.exportTypes();
        engine.createObject("EventSystem").addComponent<EventSystem>();
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        small = make(canvas, "Small", smallCount);
        large = make(canvas, "Large", largeCount);
    }
    UIList* make(SceneObject& canvas, const std::string& name, int count) {
        ObjectTemplate::fromJson(listScene(name), name)->instantiate(engine, &canvas);
        state.doString("local l = SceneObject.Find('" + name + "'):GetComponent('UIList')\n"
                       "local shown = 0\n"
                       "local H = {}\n"
                       "l:setProxy(H, 'onItemShow', function(self, item, v) shown = shown + v end)\n"
                       "l:setProxy(H, 'onItemHide', function(self, item, v) shown = shown - v end)\n"
                       "for i = 1, " + std::to_string(count) + " do l:addItem(1) end\n"
                       "l:refresh(false)",
                       "=setup");
        return engine.find(name)->getComponent<UIList>();
    }
    // One scroll step of 13 units, wrapping within the first 600 units, which both lists have
    // (100 records at 4 a line make 25 lines, 1,490 units of content for an 800-unit view).
    void step(UIList& list) {
        float y = offset;
        list.RectContent()->setAnchoredPosition({0, y});
        list.refresh(false);
    }
    void advance() {
        offset += 13;
        if (offset > 600) offset = 0;
    }
};

void BM_RefreshAfterScrollStep(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    Lists lists(100, count);  // only the second list scrolls here
    for (auto _ : st) {
        lists.advance();
        lists.step(*lists.large);
    }
    st.SetLabel(std::to_string(count) + " records");
}
BENCHMARK(BM_RefreshAfterScrollStep)->Arg(100)->Arg(100000);

// For comparison: the same step when every record is placed and tested again (as after a write to
// a record's fields, which makes the next refresh lay out everything).
void BM_RefreshWithFullLayout(benchmark::State& st) {
    const int count = static_cast<int>(st.range(0));
    Lists lists(100, count);
    for (auto _ : st) {
        lists.advance();
        lists.large->getItem(0)->touched();
        lists.step(*lists.large);
    }
    st.SetLabel(std::to_string(count) + " records");
}
BENCHMARK(BM_RefreshWithFullLayout)->Arg(100)->Arg(100000);

// This thread's CPU time in nanoseconds: steadier than the wall clock on a loaded machine.
double cpuNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Both lists in the same iterations; ratio = CPU time over 100,000 records / over 100 records.
void BM_RefreshRatio(benchmark::State& st) {
    Lists lists(100, 100000);
    double small = 0, large = 0;
    for (auto _ : st) {
        lists.advance();
        double t0 = cpuNanos();
        lists.step(*lists.small);
        double t1 = cpuNanos();
        lists.step(*lists.large);
        double t2 = cpuNanos();
        small += t1 - t0;
        large += t2 - t1;
    }
    double n = static_cast<double>(st.iterations());
    st.counters["small_ns"] = small / n;
    st.counters["large_ns"] = large / n;
    st.counters["ratio"] = large / std::max(1.0, small);
}
BENCHMARK(BM_RefreshRatio);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
