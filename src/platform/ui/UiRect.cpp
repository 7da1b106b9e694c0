/*
 * Works out where UI elements lie, in canvas units, and how many screen pixels one unit covers.
 * canvasRect climbs the parents to a canvas's rectangle and lays out each level inside the one
 * above on the way back, with nothing cached. A layout change just bumps a counter on the engine,
 * which EventSystem compares to see that its hit areas are stale.
 */
#include "platform/ui/UiRect.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/ui/Canvas.h"

namespace tw {

void UiRect::changed() {
    if (isAlive() && Engine::hasCurrent()) ++Engine::current().uiLayoutVersion;
}

// In a parent from 0 to 200, anchors and pivot of 0.5 with a sizeDelta of 100 put the pivot at 100
// and the edges at 50 and 150; a local scale of 2 moves the edges to 0 and 200.
UiRectArea layoutInside(const UiRect& r, const UiRectArea& parent) {
    Vec2 parentSize = parent.size();
    Vec2 anchorMinPos = parent.min + mul(r.anchorMin_, parentSize);
    Vec2 anchorMaxPos = parent.min + mul(r.anchorMax_, parentSize);
    Vec2 size = anchorMaxPos - anchorMinPos + r.sizeDelta_;
    Vec2 pivotPos = anchorMinPos + mul(anchorMaxPos - anchorMinPos, r.pivot_) + r.anchoredPosition_;
    Vec3 s = r.sceneObject().localScale;
    Vec2 scaled{size.x * s.x, size.y * s.y};
    Vec2 min = pivotPos - mul(r.pivot_, scaled);
    return {min, min + scaled};
}

UiRectArea UiRect::canvasRect() const {
    const SceneObject* parent = sceneObject().parent();
    UiRectArea parentRect;
    if (auto* own = sceneObject().getComponent<Canvas>(); own && (!parent || !parent->getComponent<UiRect>())) return own->rect();
    if (parent) {
        if (auto* pr = parent->getComponent<UiRect>())
            parentRect = pr->canvasRect();
        else if (auto* c = parent->getComponent<Canvas>())
            parentRect = c->rect();
    }
    return layoutInside(*this, parentRect);
}

Vec2 UiRect::size() const {
    UiRectArea r = canvasRect();
    Vec3 s = sceneObject().localScale;
    Vec2 scaled = r.size();
    return {s.x != 0 ? scaled.x / s.x : 0, s.y != 0 ? scaled.y / s.y : 0};
}

Canvas* UiRect::canvas() const {
    for (const SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* c = o->getComponent<Canvas>()) return c;
    return nullptr;
}

float CanvasScaler::scaleFactor(Vec2 screen) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    float m = clamp01(matchWidthOrHeight);
    // Blending logarithms treats doubling and halving evenly: twice the reference width at the
    // reference height, with a match of 0.5, gives 2^0.5, about 1.41.
    return std::exp2(logW + (logH - logW) * m);
}

float Canvas::scaleFactor() const {
    if (auto* scaler = sceneObject().getComponent<CanvasScaler>()) {
        const Screen& s = engine().screen;
        float f = scaler->scaleFactor({static_cast<float>(s.width), static_cast<float>(s.height)});
        // Callers divide by this factor, so zero or NaN (from a screen of no width, say) becomes
        // 1.
        return f > 0 ? f : 1;
    }
    return 1;
}

Vec2 Canvas::size() const {
    const Screen& s = engine().screen;
    float f = scaleFactor();
    return {static_cast<float>(s.width) / f, static_cast<float>(s.height) / f};
}

}  // namespace tw
