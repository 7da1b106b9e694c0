/*
 * Works out where a UI element lies by walking its parents from the root down, one stepIntoUi per
 * object. Geometry queries keep no cached result: each lays out the whole chain again, so it
 * reflects the transforms as they are at the call. Setters report through changed(), which raises
 * the engine's layout version and logs the element that moved.
 */
#include "platform/uikit/UiRect.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"

namespace tw {

void UiRect::changed() {
    if (!isAlive() || !Engine::hasCurrent()) return;
    Engine& e = Engine::current();
    ++e.uiLayoutVersion;
    // After the push, uiChangesBase plus the list's length equals uiLayoutVersion. With base 5 and
    // two entries, version 8 appends; version 9 means a change was counted without an entry, so
    // the list restarts from base 8.
    if (e.uiChanges.size() >= Engine::UiChangesKept || e.uiChangesBase + e.uiChanges.size() + 1 != e.uiLayoutVersion) {
        e.uiChanges.clear();
        e.uiChangesBase = e.uiLayoutVersion - 1;
    }
    e.uiChanges.push_back(this);
}

namespace {

// The live component of `kind` on `o`, found by its declared kind rather than a dynamic_cast.
template <class T>
T* componentOfKind(const SceneObject& o, ComponentKind kind) {
    for (const auto& c : o.components())
        if (c->hasKind(kind) && c->isAlive()) return static_cast<T*>(c.get());
    return nullptr;
}

UiStep stepOf(const SceneObject& o) {
    UiStep parent{{}, false};
    if (o.parent()) parent = stepOf(*o.parent());
    return stepIntoUi(parent.space, parent.isUi, componentOfKind<Canvas>(o, KindCanvas), componentOfKind<UiRect>(o, KindUiRect));
}

}  // namespace

UiSpace uiSpaceOf(const SceneObject& object) { return stepOf(object).space; }

UiRectArea UiRect::localRect() const { return uiSpaceOf(sceneObject()).rect; }

Affine2 UiRect::localToCanvas() const { return uiSpaceOf(sceneObject()).toCanvas; }

std::array<Vec2, 4> UiRect::canvasCorners() const {
    UiSpace space = uiSpaceOf(sceneObject());
    return space.toCanvas.apply(space.rect.corners());
}

UiRectArea UiRect::canvasRect() const { return boundsOf(canvasCorners()); }

std::optional<Vec2> UiRect::canvasToLocal(Vec2 canvasPoint) const {
    auto inverse = localToCanvas().inverse();
    if (!inverse) return std::nullopt;
    return inverse->apply(canvasPoint);
}

bool UiRect::containsCanvasPoint(Vec2 canvasPoint) const {
    UiSpace space = uiSpaceOf(sceneObject());
    auto inverse = space.toCanvas.inverse();
    return inverse && space.rect.contains(inverse->apply(canvasPoint));
}

Vec2 UiRect::size() const { return localRect().size(); }

Canvas* UiRect::canvas() const {
    for (const SceneObject* o = &sceneObject(); o; o = o->parent())
        if (auto* c = o->getComponent<Canvas>()) return c;
    return nullptr;
}

// Blends the two ratios as powers of two. At twice the reference width and the same height, match
// 0 gives 2, match 1 gives 1 and 0.5 gives about 1.41.
float CanvasScaler::scaleFactor(Vec2 screen) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
    float logW = std::log2(screen.x / referenceResolution.x);
    float logH = std::log2(screen.y / referenceResolution.y);
    float m = clamp01(matchWidthOrHeight);
    return std::exp2(logW + (logH - logW) * m);
}

float Canvas::scaleFactor() const {
    if (auto* scaler = sceneObject().getComponent<CanvasScaler>()) {
        const Screen& s = engine().screen;
        float f = scaler->scaleFactor({static_cast<float>(s.width), static_cast<float>(s.height)});
        // A screen side of zero can make the factor 0 or NaN; both fail this test, so size() can
        // divide by the result.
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
