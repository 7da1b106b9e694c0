#pragma once
// ScrollRect: drags its content inside its viewport along the enabled axes, clamped so the content
// covers the viewport, keeps moving with inertia after a drag (velocity decaying by
// decelerationRate per second), and reports every move through onValueChanged with the normalized
// position (0..1 per axis; 0 shows the content's left or bottom edge). A mouse wheel step over it
// moves the content by scrollSensitivity pixels of its space (wheel up shows what lies above; a list
// that scrolls only sideways takes the vertical wheel as sideways); with inertia the step is a
// glide that covers that distance as it slows, clamped like a drag's. The viewport clips the
// content's subtree (see RectMask.h). Drags and clamping work in the content's parent's space, so
// the content follows the pointer inside a scaled or rotated parent.
#include <optional>

#include "platform/engine/EngineObject.h"
#include "platform/uikit/PointerEvents.h"
#include "platform/uikit/UiEvent.h"
#include "platform/uikit/UiRect.h"

namespace tw {

class ScrollRect : public SceneComponent, public BeginDragHandler, public DragHandler, public EndDragHandler, public ScrollHandler {
public:
    ScrollRect() { declareKind(KindUiMask); }
    Ref<UiRect> content;
    Ref<UiRect> viewport;  // this object's own rectangle when empty
    bool horizontal = true;
    bool vertical = true;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 20;  // content units per wheel step
    UiEvent<Vec2> onValueChanged;

    Vec2 velocity() const { return velocity_; }
    void setVelocity(Vec2 v) { velocity_ = v; }
    void StopMovement() { velocity_ = {}; }
    bool dragging() const { return dragging_; }
    // The rectangle that shows the content: the viewport, or else this object's own.
    UiRect* viewportRect() const;
    Vec2 normalizedPosition() const;
    void setNormalizedPosition(Vec2 position);

    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;
    void OnScroll(PointerEventData& data) override;
    void LateUpdate() override;

private:
    // The viewport's and the content's bounds in the content's parent's space, where
    // anchoredPosition moves the content; empty without content or when that space is flattened.
    struct Areas {
        UiRectArea view, content;
    };
    std::optional<Areas> areas() const;
    // A screen point in the content's parent's space.
    std::optional<Vec2> screenToContentParent(Vec2 screen) const;
    // Moves the content to `anchored` (clamped) and reports the change.
    void moveContent(Vec2 anchored);

    Vec2 velocity_{};
    bool dragging_ = false;
    Vec2 dragStartPointer_{}, dragStartContent_{}, lastContent_{};
};

}  // namespace tw
