/*
 * Press feedback runs through one tween handle, `tweener`, which is killed before another feedback
 * tween starts, so two of them do not compete for the same scale or colour. Press and release each
 * choose their branch by the value of `type` at that moment. A forwarded drag goes through release
 * first and then hands its events to the scroll view.
 */
#include "ui/ClickEffect.h"

#include "platform/engine/Engine.h"
#include "platform/tweening/TweenManager.h"

namespace tw {

void ClickEffect::Awake() {
    image = Ref<Image>(sceneObject().getComponent<Image>());
    canvasGroup = Ref<CanvasGroup>(sceneObject().getComponent<CanvasGroup>());
}

// A feedback tween that nobody resumes would stay in the manager for good, so the previous one is
// killed where a pause would leave it behind.
void ClickEffect::scaleTo_(float scale, float seconds) {
    tweener.kill();
    SceneObject* o = &sceneObject();
    tweener = engine()
                  .service<TweenManager>()
                  .to<Vec3>([o] { return o->localScale.get(); }, [o](Vec3 v) { o->localScale = v; }, Vec3{scale, scale, scale}, seconds)
                  .setUnscaled()
                  .setTarget(*o);
}

void ClickEffect::OnPointerDown(PointerEventData&) {
    switch (type) {
        case Type::Flash: {
            Image* i = image.get();
            if (!i) return;
            tweener.kill();
            // The tween reads its starting colour through the getter, so a press that interrupts
            // an earlier flash has to put the rest colour back first.
            i->color = flashStartColor;
            // One leg lasts half of flashTime: with flashTime 1 the colour takes 0.5 s to reach
            // flashEndColor and 0.5 s to return.
            tweener = engine()
                          .service<TweenManager>()
                          .to<Color>([i] { return i->color; }, [i](Color c) { i->color = c; }, flashEndColor, flashTime * 0.5)
                          .setLoops(-1, TweenLoopType::Yoyo)
                          .setUnscaled()
                          .setTarget(*i);
            break;
        }
        case Type::Scale:
            scaleTo_(scaleTo, scaleDownTime);
            break;
        default:
            break;
    }
}

void ClickEffect::OnPointerUp(PointerEventData&) { release(); }

void ClickEffect::release() {
    switch (type) {
        case Type::Flash:
            tweener.kill();
            if (Image* i = image.get()) i->color = flashStartColor;
            if (CanvasGroup* g = canvasGroup.get()) g->blocksRaycasts = true;
            break;
        case Type::Scale:
            // The target is absolute: the object ends at scale 1 on all axes, whatever scale it
            // had before the press.
            scaleTo_(1, scaleUpTime);
            break;
        default:
            break;
    }
}

bool ClickEffect::forwardsDrags() const {
    if (type != Type::Flash) return false;
    SceneObject* parent = sceneObject().parent();
    return !(parent && parent->name() == "buttons");
}

void ClickEffect::OnBeginDrag(PointerEventData& data) {
    if (!forwardsDrags()) return;
    // release sets blocksRaycasts to true, so it has to run before the next line turns it off.
    release();
    if (CanvasGroup* g = canvasGroup.get()) g->blocksRaycasts = false;
    if (ScrollRect* view = flashBackgroundView.get()) view->OnBeginDrag(data);
}

void ClickEffect::OnDrag(PointerEventData& data) {
    if (!forwardsDrags()) return;
    if (ScrollRect* view = flashBackgroundView.get()) view->OnDrag(data);
}

void ClickEffect::OnEndDrag(PointerEventData& data) {
    if (!forwardsDrags()) return;
    if (ScrollRect* view = flashBackgroundView.get()) view->OnEndDrag(data);
}

}  // namespace tw
