#pragma once
// ClickEffect: press feedback for a button, and drags that start on a flashing button passed on to
// the scroll view behind it.
//   Scale: shrink to scaleTo over scaleDownTime while pressed, grow back to 1 over scaleUpTime.
//   Flash: while pressed the image's colour goes from flashStartColor to flashEndColor and back
//          (flashTime seconds there and back, endlessly); on release it returns to flashStartColor.
// Feedback tweens run on unscaled time. A drag that begins on a Flash button ends the flash, stops
// the object's canvas group from blocking raycasts (release lets it block again), and the begin-drag,
// drag and end-drag events go to flashBackgroundView, except under a parent named "buttons".
// Its pointer handlers replace EventSender's: a ClickEffect sends no pointer events to a script table.
// It finds its object's Image and CanvasGroup when created, and references them (and the scroll
// view) weakly; `tweener` is the handle of its current feedback tween.
#include "platform/tweening/Tween.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/ScrollRect.h"
#include "script/EventSender.h"

namespace tw {

class ClickEffect : public EventSender {
public:
    enum class Type { None = 0, Scale = 1, Flash = 2 };

    Type type = Type::None;
    float scaleTo = 0.9f;
    float scaleDownTime = 0.2f;
    float scaleUpTime = 0.1f;
    Color flashStartColor{1, 1, 1, 1};
    Color flashEndColor{0.5f, 0.5f, 0.5f, 1};
    Ref<ScrollRect> flashBackgroundView;
    float flashTime = 1;
    Ref<Image> image;
    Ref<CanvasGroup> canvasGroup;
    Tween tweener;

    void SetType(Type t) { type = t; }

    void Awake() override;
    void OnDestroy() override { tweener.kill(); }
    void OnPointerDown(PointerEventData& data) override;
    void OnPointerUp(PointerEventData& data) override;
    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;

private:
    void release();
    // Whether drags go to the scroll view: a Flash button not under a parent named "buttons".
    bool forwardsDrags() const;
    void scaleTo_(float scale, float seconds);
};

}  // namespace tw
