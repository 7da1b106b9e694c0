#pragma once
// UiRect: the rectangle transform of a UI element. Its rectangle lies inside its parent's (the
// canvas's for a top element): the anchors pick a region of the parent (0..1 per axis), sizeDelta
// adds to that region's size, and anchoredPosition moves the pivot from its anchored place.
// Rectangles are in canvas units with the origin at the canvas's bottom-left corner; the object's
// local scale scales the rectangle about the pivot. Rotation does not enter UI hit areas.
#include "platform/engine/SceneComponent.h"
#include "platform/ui/UiGeometry.h"

namespace tw {

class Canvas;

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

    // The rectangle in canvas units, through the chain of parent rectangles up to the canvas.
    UiRectArea canvasRect() const;
    // The size of the rectangle, before the object's scale.
    Vec2 size() const;
    // The canvas this element belongs to: the nearest one among its ancestors (itself included).
    Canvas* canvas() const;

private:
    friend UiRectArea layoutInside(const UiRect& rect, const UiRectArea& parentRect);
    void changed();
    Vec2 anchorMin_{0.5f, 0.5f}, anchorMax_{0.5f, 0.5f}, pivot_{0.5f, 0.5f}, anchoredPosition_{}, sizeDelta_{100, 100};
};

// The rectangle of `object`'s UI element inside `parentRect`, given its UiRect.
UiRectArea layoutInside(const UiRect& rect, const UiRectArea& parentRect);

}  // namespace tw
