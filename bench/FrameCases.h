#pragma once
// Per-frame costs of the engine's own loops against a fair yardstick doing the same work (Cases.h):
//   tween ...     10,000 live float tweens advanced one frame  against  a plain loop applying the
//                 same ease to 10,000 floats, each with its own time, start and change
//   ui unchanged  the UI pass (prepare and vertex upload) of 2,000 atlas images when nothing
//                 changed  against  the same pass after every image moved
//   ui few moved  the same pass after 20 of the 2,000 images moved  against  every image moved
// Both sides of a case share one scene; each iteration is one frame.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Cases.h"
#include "platform/engine/Engine.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/tweening/TweenManager.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"

namespace tw::bench {

struct TweenFrames {
    static constexpr int Count = 10000;
    static constexpr double Frame = 1.0 / 60;
    static constexpr double Duration = 1e7;  // no tween ends while a case runs
    Random random{1};
    TweenManager tweens{random};
    std::vector<float> values = std::vector<float>(Count);
    std::vector<float> out = std::vector<float>(Count), start = std::vector<float>(Count), change = std::vector<float>(Count);
    std::vector<double> elapsed = std::vector<double>(Count), duration = std::vector<double>(Count);
    TweenEase ease;

    explicit TweenFrames(TweenEase e) : ease(e) {
        for (int i = 0; i < Count; ++i) {
            auto k = static_cast<std::size_t>(i);
            float* p = &values[k];
            *p = static_cast<float>(i);
            tweens.to([p] { return *p; }, [p](float v) { *p = v; }, *p + 10, Duration + i).setEase(ease);
            start[k] = static_cast<float>(i);
            change[k] = 10;
            duration[k] = Duration + i;
        }
        tweens.advance(Frame, Frame);  // every tween has read its start value
    }
    void plain(int frames) {
        for (int f = 0; f < frames; ++f) {
            for (std::size_t i = 0; i < Count; ++i) {
                elapsed[i] += Frame;
                float t = static_cast<float>(std::min(elapsed[i] / duration[i], 1.0));
                out[i] = start[i] + change[i] * evaluateEase(ease, t);
            }
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
    }
    void tweened(int frames) {
        for (int f = 0; f < frames; ++f) {
            tweens.advance(Frame, Frame);
            benchmark::DoNotOptimize(values.data());
            benchmark::ClobberMemory();
        }
    }
};

struct UiFrames {
    static constexpr int Images = 2000;
    Engine engine;
    std::unique_ptr<OffscreenView> view;
    std::vector<UiRect*> rects;
    float shift = 0;

    UiFrames() {
        engine.screen.width = 512;
        engine.screen.height = 512;
        view = std::make_unique<OffscreenView>();
        auto atlas = std::make_shared<const Texture>(view->context(), PixelImage::make(64, 64));
        for (int i = 0; i < 64; ++i) view->textures().addSprite("s" + std::to_string(i), atlas, i, 0, 1, 64);
        auto& canvas = engine.createObject("Canvas");
        canvas.addComponent<Canvas>();
        for (int i = 0; i < Images; ++i) {
            auto& o = engine.createObject("I" + std::to_string(i), &canvas);
            auto& r = o.addComponent<UiRect>();
            r.setAnchorMin({0, 0});
            r.setAnchorMax({0, 0});
            r.setPivot({0, 0});
            r.setAnchoredPosition({static_cast<float>(i % 50) * 10, static_cast<float>(i / 50) * 10});
            r.setSizeDelta({8, 8});
            o.addComponent<Image>().sprite = "s" + std::to_string(i % 64);
            rects.push_back(&r);
        }
        pass();
    }
    void pass() {
        view->renderer().prepare(engine);
        view->renderer().upload();
    }
    // Moves every `stride`-th image by one unit, up and back on alternate frames.
    void move(int stride) {
        shift = shift == 0 ? 1.0f : 0.0f;
        for (std::size_t i = 0; i < rects.size(); i += static_cast<std::size_t>(stride)) {
            Vec2 p = rects[i]->anchoredPosition();
            rects[i]->setAnchoredPosition({p.x, p.y + (shift == 0 ? -1.0f : 1.0f)});
        }
    }
    void unchanged(int frames) {
        for (int f = 0; f < frames; ++f) pass();
    }
    void moved(int frames, int stride) {
        for (int f = 0; f < frames; ++f) {
            move(stride);
            pass();
        }
    }
};

inline std::vector<Case> frameCases() {
    auto quad = std::make_shared<TweenFrames>(TweenEase::OutQuad);
    auto elastic = std::make_shared<TweenFrames>(TweenEase::InOutElastic);
    auto ui = std::make_shared<UiFrames>();
    return {
        {"tween OutQuad 10k", [quad](int n) { quad->tweened(n); }, [quad](int n) { quad->plain(n); }, 2.0},
        {"tween InOutElastic 10k", [elastic](int n) { elastic->tweened(n); }, [elastic](int n) { elastic->plain(n); }, 2.0},
        {"ui unchanged 2000", [ui](int n) { ui->unchanged(n); }, [ui](int n) { ui->moved(n, 1); }, 0.05},
        {"ui 20 of 2000 moved", [ui](int n) { ui->moved(n, 100); }, [ui](int n) { ui->moved(n, 1); }, 0.1},
    };
}

}  // namespace tw::bench
