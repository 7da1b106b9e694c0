#pragma once
// RectMask: clips its object's UI subtree, itself included, to the object's rectangle, for drawing
// and for pointer input alike: a row scrolled out of view can neither be seen nor touched. A
// ScrollRect's viewport clips the ScrollRect's content subtree the same way. A subtree under several
// masks is clipped to the overlap of their rectangles. Clip rectangles are axis-aligned in canvas
// units: a rotated mask clips to the bounds of its quad.
#include <optional>

#include "platform/engine/SceneComponent.h"
#include "platform/engine/Math.h"

namespace tw {

class SceneObject;

class RectMask : public SceneComponent {
public:
    RectMask() { declareKind(KindUiMask); }
};

// The rectangle in canvas units that clips the drawing and the pointer hits of `object`: the
// overlap of every running mask over it. Empty std::optional when nothing masks it; an empty
// area (UiRectArea::empty()) when its masks do not overlap.
std::optional<UiRectArea> effectiveClipRect(const SceneObject& object);

}  // namespace tw
