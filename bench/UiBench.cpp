// UI costs: hit-testing and dispatching pointer events over a canvas of 2,000 elements (steady
// state, and right after a layout change; also inside a scaled, masked pop-up), and the allocations of Pool.fetch and drop while free
// objects remain.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/EventSystem.h"
#include "platform/uikit/LayoutGroup.h"
#include "platform/uikit/RectMask.h"
#include "platform/uikit/UiRect.h"
#include "platform/uikit/Widgets.h"
#include "ui/Pool.h"

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tw {
namespace {

constexpr int Elements = 2000;

// Pop-up: the elements lie in a pop-up scaled by 0.5 under a RectMask, every tenth one turned.
constexpr float PopupScale = 0.5f;

struct Scene {
    Engine engine;
    EventSystem* events;
    UiRect* moving = nullptr;
    int clicks = 0;
    explicit Scene(bool popup = false) {
        events = &engine.createObject("EventSystem").addComponent<EventSystem>();
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        canvas.addComponent<CanvasScaler>();
        SceneObject* parent = &canvas;
        if (popup) {
            parent = &engine.createObject("popup", &canvas);
            auto& r = parent->addComponent<UiRect>();
            r.setAnchorMin({0, 0});
            r.setAnchorMax({1, 1});
            r.setPivot({0, 0});
            r.setSizeDelta({0, 0});
            parent->addComponent<RectMask>();
            parent->localScale = {PopupScale, PopupScale, 1};
        }
        // 50 rows of 40 elements, each 25 x 12 units, the clicked button among them.
        for (int i = 0; i < Elements; ++i) {
            auto& o = engine.createObject("e" + std::to_string(i), parent);
            if (popup && i % 10 == 3) o.localRotation = Quat::fromEuler({0, 0, 30});
            auto& r = o.addComponent<UiRect>();
            r.setAnchorMin({0, 0});
            r.setAnchorMax({0, 0});
            r.setPivot({0, 0});
            r.setAnchoredPosition({static_cast<float>(i % 40) * 32, static_cast<float>(i / 40) * 14});
            r.setSizeDelta({25, 12});
            o.addComponent<Image>();
            if (i == 0) moving = &r;
            if (i == Elements / 2) o.addComponent<Button>().onClick.AddListener([this] { ++clicks; });
        }
    }
};

Vec2 buttonPoint() { return {static_cast<float>((Elements / 2) % 40) * 32 + 5, static_cast<float>((Elements / 2) / 40) * 14 + 5}; }

void BM_Ui_RaycastOver2000(benchmark::State& st) {
    Scene scene;
    Vec2 p = buttonPoint();
    for (auto _ : st) benchmark::DoNotOptimize(scene.events->Raycast(p));
}

void BM_Ui_PointerEventOver2000(benchmark::State& st) {
    Scene scene;
    Vec2 p = buttonPoint();
    for (auto _ : st) {
        scene.events->PointerDown(0, p);  // hit-test and dispatch of one event
        st.PauseTiming();
        scene.events->PointerUp(0, p);
        st.ResumeTiming();
    }
    if (scene.clicks != static_cast<int>(st.iterations())) st.SkipWithError("clicks were lost");
}

void BM_Ui_PointerEventAfterLayoutChange(benchmark::State& st) {
    Scene scene;
    Vec2 p = buttonPoint();
    float x = 0;
    for (auto _ : st) {
        scene.moving->setAnchoredPosition({x, 0});  // forces the hit areas to be rebuilt
        x = x == 0 ? 1 : 0;
        scene.events->PointerDown(0, p);
        st.PauseTiming();
        scene.events->PointerUp(0, p);
        st.ResumeTiming();
    }
}
// The same scan with the geometry of a scaled, masked pop-up; compare with BM_Ui_RaycastOver2000.
void BM_Ui_RaycastOver2000InScaledMaskedPopup(benchmark::State& st) {
    Scene scene(true);
    Vec2 p = buttonPoint() * PopupScale;
    if (!scene.events->Raycast(p)) st.SkipWithError("the button was not hit");
    for (auto _ : st) benchmark::DoNotOptimize(scene.events->Raycast(p));
}

// A rebuild of the pop-up's hit areas; compare with BM_Ui_PointerEventAfterLayoutChange.
void BM_Ui_PointerEventAfterLayoutChangeInScaledMaskedPopup(benchmark::State& st) {
    Scene scene(true);
    Vec2 p = buttonPoint() * PopupScale;
    float x = 0;
    for (auto _ : st) {
        scene.moving->setAnchoredPosition({x, 0});
        x = x == 0 ? 1 : 0;
        scene.events->PointerDown(0, p);
        st.PauseTiming();
        scene.events->PointerUp(0, p);
        st.ResumeTiming();
    }
    if (scene.clicks != static_cast<int>(st.iterations())) st.SkipWithError("clicks were lost");
}
BENCHMARK(BM_Ui_RaycastOver2000);
BENCHMARK(BM_Ui_RaycastOver2000InScaledMaskedPopup);
BENCHMARK(BM_Ui_PointerEventAfterLayoutChangeInScaledMaskedPopup);
BENCHMARK(BM_Ui_PointerEventOver2000);
BENCHMARK(BM_Ui_PointerEventAfterLayoutChange);

void BM_Pool_FetchDropAllocations(benchmark::State& st) {
    Engine engine;
    int made = 0;
    Pool<Ref<SceneObject>> pool(
        16, [&] { return Ref<SceneObject>(&engine.createObject("row" + std::to_string(made++))); }, {},
        [](Ref<SceneObject> o) { o->setActive(true); }, [](Ref<SceneObject> o) { o->setActive(false); });
    pool.create();
    long before = allocations.load();
    for (auto _ : st) {
        Ref<SceneObject> a = pool.fetch(), b = pool.fetch();
        pool.drop(b);
        pool.drop(a);
    }
    st.counters["allocations_per_iteration"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(std::max<long>(1, st.iterations()));
}
BENCHMARK(BM_Pool_FetchDropAllocations);

// 100 rows of 20 elements: each row a horizontal layout group (with `groups`) or the same elements
// placed by hand. One frame step with nothing changed: compare the two, the groups' share of an
// unchanged frame; and a frame after one element of one row was resized, which lays every row
// out again (any rectangle's change is one the groups must look at).
struct Rows {
    Engine engine;
    UiRect* resized = nullptr;
    explicit Rows(bool groups) {
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        for (int row = 0; row < 100; ++row) {
            auto& r = engine.createObject("row" + std::to_string(row), &canvas);
            auto& rect = r.addComponent<UiRect>();
            rect.setSizeDelta({1280, 7});
            if (groups) r.addComponent<HorizontalLayoutGroup>().spacing = 2;
            for (int i = 0; i < 20; ++i) {
                auto& o = engine.createObject("e" + std::to_string(i), &r);
                auto& e = o.addComponent<UiRect>();
                e.setSizeDelta({60, 7});
                if (!groups) e.setAnchoredPosition({static_cast<float>(i) * 62, 0});
                o.addComponent<Image>();
                if (row == 50 && i == 3) resized = &e;
            }
        }
        engine.step(1.0 / 60);
    }
};

void BM_Layout_UnchangedFrame(benchmark::State& st) {
    Rows rows(st.range(0) != 0);
    long before = allocations.load();
    for (auto _ : st) rows.engine.step(1.0 / 60);
    st.counters["allocations_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(std::max<long>(1, st.iterations()));
}
BENCHMARK(BM_Layout_UnchangedFrame)->Arg(0)->Arg(1);

void BM_Layout_FrameAfterOneResize(benchmark::State& st) {
    Rows rows(st.range(0) != 0);
    float w = 60;
    for (auto _ : st) {
        w = w == 60 ? 61 : 60;
        rows.resized->setSizeDelta({w, 7});
        rows.engine.step(1.0 / 60);
    }
}
BENCHMARK(BM_Layout_FrameAfterOneResize)->Arg(0)->Arg(1);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
