#pragma once
// Canvas: the root of a UI tree. With a CanvasScaler on the same object, screen pixels map to
// canvas units by a scale factor chosen from the reference resolution, matching the width (0), the
// height (1) or a blend between them; without one, one unit is one pixel. Canvases are hit-tested
// in order of sortingOrder, then hierarchy order; later ones lie in front.
#include "platform/engine/SceneComponent.h"
#include "platform/engine/Math.h"

namespace tw {

class CanvasScaler : public SceneComponent {
public:
    Vec2 referenceResolution{1280, 720};
    float matchWidthOrHeight = 0;
    // Canvas units per screen pixel inverted: screen pixels per canvas unit.
    float scaleFactor(Vec2 screen) const;
};

class Camera;

// Overlay canvases draw over every camera's picture; a ScreenSpaceCamera canvas is drawn by its
// worldCamera after that camera's scene, when the camera's culling mask holds the canvas object's
// layer (without a live worldCamera it draws as an overlay).
enum class CanvasRenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1 };

class Canvas : public SceneComponent {
public:
    Canvas() { declareKind(KindCanvas); }
    int sortingOrder = 0;
    CanvasRenderMode renderMode = CanvasRenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;
    float scaleFactor() const;
    Vec2 size() const;  // in canvas units: the screen divided by the scale factor
    UiRectArea rect() const { return {{0, 0}, size()}; }
    Vec2 screenToCanvas(Vec2 screen) const { return screen * (1.0f / scaleFactor()); }
};

}  // namespace tw
