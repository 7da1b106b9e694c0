#pragma once
// UiRect: the rectangle transform of a UI element. Its rectangle lies inside its parent's (the
// canvas's for a top element): the anchors pick a region of the parent (0..1 per axis), sizeDelta
// adds to that region's size, and anchoredPosition moves the pivot from its anchored place.
//
// Each element has a local space whose origin is its pivot; its rectangle there is localRect(),
// and its children are laid out inside that rectangle. The element's local scale and rotation
// (of its SceneObject) turn and scale that space about the pivot, so a parent's scale and rotation
// carry over to every descendant. localToCanvas() maps the local space to canvas units (origin at
// the canvas's bottom-left corner) through the whole chain; the element's quad, its corners
// mapped so, is what a renderer draws and what pointer input hits. A rotation about the X or Y
// axis shows as the foreshortened quad seen straight on. The object's localPosition (x, y) adds to
// the anchored place, as a move of the transform; anchoredPosition is the authored placement.
#include <array>
#include <optional>

#include "platform/engine/SceneObject.h"
#include "platform/uikit/Canvas.h"
#include "platform/engine/Math.h"

namespace tw {

class UiRect : public SceneComponent {
public:
    UiRect() { declareKind(KindUiRect); }
    Vec2 anchorMin() const { return anchorMin_; }
    Vec2 anchorMax() const { return anchorMax_; }
    Vec2 pivot() const { return pivot_; }
    Vec2 anchoredPosition() const { return anchoredPosition_; }
    Vec2 sizeDelta() const { return sizeDelta_; }
    void setAnchorMin(Vec2 v) { anchorMin_ = v; changed(); }
    void setAnchorMax(Vec2 v) { anchorMax_ = v; changed(); }
    void setPivot(Vec2 v) { pivot_ = v; changed(); }
    void setAnchoredPosition(Vec2 v) { anchoredPosition_ = v; changed(); }
    void setSizeDelta(Vec2 v) { sizeDelta_ = v; changed(); }

    // The rectangle in the element's local space: -pivot * size to (1 - pivot) * size.
    UiRectArea localRect() const;
    // Maps the local space to canvas units, through every parent's placement, rotation and scale.
    Affine2 localToCanvas() const;
    // The quad in canvas units: the corners of localRect() mapped to the canvas, in the order
    // bottom-left, top-left, top-right, bottom-right of the local rectangle.
    std::array<Vec2, 4> canvasCorners() const;
    // The axis-aligned bounds of the quad in canvas units (the quad itself unless rotated).
    UiRectArea canvasRect() const;
    // A canvas point in the local space; empty when the element is flattened (a zero scale).
    std::optional<Vec2> canvasToLocal(Vec2 canvasPoint) const;
    // Whether the quad holds the canvas point.
    bool containsCanvasPoint(Vec2 canvasPoint) const;
    // The size of the rectangle, before any scale.
    Vec2 size() const;
    // The canvas this element belongs to: the nearest one among its ancestors (itself included).
    Canvas* canvas() const;

private:
    void changed();
    Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f}, anchoredPosition_{}, sizeDelta_{100, 100};
};

// Where an element lies in its parent's local space, whose rectangle is `parentRect`.
struct UiLayout {
    Vec2 pivotPosition;  // the origin of the element's local space
    Vec2 size;           // before any scale
};
inline UiLayout layoutInside(const UiRect& r, const UiRectArea& parentRect) {
    Vec2 parentSize = parentRect.size();
    Vec2 anchorMinPos = parentRect.min + mul(r.anchorMin(), parentSize);
    Vec2 anchorMaxPos = parentRect.min + mul(r.anchorMax(), parentSize);
    return {anchorMinPos + mul(anchorMaxPos - anchorMinPos, r.pivot()) + r.anchoredPosition(), anchorMaxPos - anchorMinPos + r.sizeDelta()};
}
// The element's rectangle in its own local space, for a layout.
inline UiRectArea localRectOf(const UiRect& r, const UiLayout& layout) {
    Vec2 min = mul(r.pivot(), layout.size) * -1.0f;
    return {min, min + layout.size};
}
// Maps the element's local space to its parent's: moved to the pivot position plus the object's
// local position (so effects and tweens that move the transform move the element), then the
// object's rotation and scale.
inline Affine2 localToParent(const UiRect& r, const UiLayout& layout) {
    const SceneObject& o = r.sceneObject();
    const Quat& q = o.localRotation;
    const Vec3& s = o.localScale;
    const Vec3& p = o.localPosition;
    const Vec2 origin = layout.pivotPosition + Vec2{p.x, p.y};
    if (q.x == 0 && q.y == 0 && q.z == 0) return {s.x, 0, 0, s.y, origin};
    // Seen straight on, the rotated x and y axes keep their in-plane parts.
    Vec3 x = q.rotate({1, 0, 0}), y = q.rotate({0, 1, 0});
    return {x.x * s.x, x.y * s.x, y.x * s.y, y.y * s.y, origin};
}

// The space a UI object's children are laid out in: its rectangle there and the map to canvas
// units. A canvas at the root of a UI tree spans the canvas with no map; an object without a UiRect
// passes its parent's space on unchanged.
struct UiSpace {
    UiRectArea rect;
    Affine2 toCanvas;
};
UiSpace uiSpaceOf(const SceneObject& object);
// One step of a walk down the scene: the space of an object with these components (either may be
// null) inside its parent's space, and whether the object is UI (a UiRect, or a root canvas) for
// its own children. Walks that lay out whole trees and uiSpaceOf share it, so they agree.
struct UiStep {
    UiSpace space;
    bool isUi;
};
inline UiStep stepIntoUi(const UiSpace& parent, bool parentIsUi, const Canvas* canvas, const UiRect* rect) {
    if (canvas && !parentIsUi) return {{canvas->rect(), {}}, true};
    if (!rect) return {parent, false};
    UiLayout layout = layoutInside(*rect, parent.rect);
    return {{localRectOf(*rect, layout), parent.toCanvas * localToParent(*rect, layout)}, true};
}

}  // namespace tw
