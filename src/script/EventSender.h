#pragma once
// EventSender: forwards pointer presses, releases and drags on its object to functions of fixed
// names in its script table: "onPointerDown", "onPointerUp", "onBeginDrag", "onDrag", "onEndDrag",
// each called as (table, the component's object, event data). A missing table or function drops
// the event; functions are looked up at every event. Clicks do nothing here.
// UIButton is an EventSender for buttons; it keeps the base click behaviour.
#include "platform/engine/SceneComponent.h"
#include "platform/binding/ScriptFunction.h"
#include "platform/uikit/PointerEvents.h"

namespace tw {

class EventSender : public SceneComponent,
                    public PointerDownHandler,
                    public PointerUpHandler,
                    public PointerClickHandler,
                    public BeginDragHandler,
                    public EndDragHandler,
                    public DragHandler {
public:
    ScriptTable luaTab;

    void OnPointerDown(PointerEventData& data) override { forward("onPointerDown", data); }
    void OnPointerUp(PointerEventData& data) override { forward("onPointerUp", data); }
    void OnPointerClick(PointerEventData&) override {}
    void OnBeginDrag(PointerEventData& data) override { forward("onBeginDrag", data); }
    void OnEndDrag(PointerEventData& data) override { forward("onEndDrag", data); }
    void OnDrag(PointerEventData& data) override { forward("onDrag", data); }

private:
    void forward(const char* name, const PointerEventData& data);
};

class UIButton : public EventSender {
public:
    void OnPointerClick(PointerEventData& data) override { EventSender::OnPointerClick(data); }
};

}  // namespace tw
