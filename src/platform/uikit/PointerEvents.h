#pragma once
// Pointer events of the UI toolkit: the event data and the handler interfaces a component
// implements to receive them. The event system sends each event to the hit object or to its
// nearest ancestor with a component handling that event.
#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"

namespace tw {

class SceneObject;

struct PointerEventData {
    int pointerId = 0;
    Vec2 position;        // screen pixels
    Vec2 pressPosition;   // where the pointer went down
    Vec2 delta;           // movement since the last event
    Vec2 scrollDelta;     // wheel steps of a scroll event (y up, x right)
    bool dragging = false;
    Ref<SceneObject> pointerEnter;  // the object hit by the last raycast
    Ref<SceneObject> pointerPress;  // the object that took the press
    Ref<SceneObject> pointerDrag;   // the object that takes the drag
};

struct PointerDownHandler {
    virtual ~PointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& data) = 0;
};
struct PointerUpHandler {
    virtual ~PointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& data) = 0;
};
struct PointerClickHandler {
    virtual ~PointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& data) = 0;
};
struct BeginDragHandler {
    virtual ~BeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& data) = 0;
};
struct DragHandler {
    virtual ~DragHandler() = default;
    virtual void OnDrag(PointerEventData& data) = 0;
};
struct EndDragHandler {
    virtual ~EndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& data) = 0;
};
// A pointer held still on the object for EventSystem::LongPressSeconds. A handler returns whether it
// took the press: the release after a long press some handler took is no click.
struct LongPressHandler {
    virtual ~LongPressHandler() = default;
    virtual bool OnLongPress(PointerEventData& data) = 0;
};
// The mouse wheel over the object.
struct ScrollHandler {
    virtual ~ScrollHandler() = default;
    virtual void OnScroll(PointerEventData& data) = 0;
};

}  // namespace tw
