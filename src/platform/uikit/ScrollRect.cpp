/*
 * Moves a content rectangle behind a viewport by drag, wheel, inertia or normalized position. All
 * of these end in moveContent, which holds locked axes, clamps to the viewport and raises
 * onValueChanged if the position changed. Positions are compared in the space of the content's
 * parent, the one anchoredPosition moves in. OnDrag builds up velocity_, OnScroll adds to it when
 * inertia applies, and LateUpdate spends it while no drag is running.
 */
#include "platform/uikit/ScrollRect.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"

namespace tw {

UiRect* ScrollRect::viewportRect() const {
    if (auto* v = viewport.get()) return v;
    return sceneObject().getComponent<UiRect>();
}

namespace {

// A content without a parent uses canvas space itself. An empty result means the parent's
// transform cannot be inverted, and callers then leave the content alone.
std::optional<Affine2> canvasToParentOf(const UiRect& content) {
    const SceneObject* parent = content.sceneObject().parent();
    return parent ? uiSpaceOf(*parent).toCanvas.inverse() : std::optional<Affine2>(Affine2{});
}

}  // namespace

std::optional<ScrollRect::Areas> ScrollRect::areas() const {
    UiRect* c = content.get();
    UiRect* view = viewportRect();
    if (!c || !view) return std::nullopt;
    auto toParent = canvasToParentOf(*c);
    if (!toParent) return std::nullopt;
    return Areas{boundsOf(toParent->apply(view->canvasCorners())), boundsOf(toParent->apply(c->canvasCorners()))};
}

std::optional<Vec2> ScrollRect::screenToContentParent(Vec2 screen) const {
    UiRect* c = content.get();
    if (!c) return std::nullopt;
    auto toParent = canvasToParentOf(*c);
    if (!toParent) return std::nullopt;
    Canvas* canvas = c->canvas();
    // Without a canvas, screen coordinates are taken as canvas units.
    return toParent->apply(canvas ? canvas->screenToCanvas(screen) : screen);
}

void ScrollRect::moveContent(Vec2 anchored) {
    UiRect* c = content.get();
    auto a = areas();
    if (!c || !a) return;
    Vec2 current = c->anchoredPosition();
    if (!horizontal) anchored.x = current.x;
    if (!vertical) anchored.y = current.y;
    // Clamp so the content covers the viewport (or stays at its start edge when smaller).
    const UiRectArea& view = a->view;
    // A change of anchoredPosition shifts the content's bounds by the same amount, so the new
    // bounds need no second measurement.
    Vec2 shift = anchored - current;
    Vec2 min = a->content.min + shift, max = a->content.max + shift;
    // Content smaller than the viewport rests at its start: the left edge, or the top edge.
    auto clampAxis = [](float lo, float hi, float viewLo, float viewHi, bool startIsLow) {
        // The start is the high edge on y, because y points up. For larger content, a view of
        // 0..100 and content moved to 20..320 give a correction of -20, closing the gap at the low
        // edge.
        if (hi - lo <= viewHi - viewLo) return startIsLow ? viewLo - lo : viewHi - hi;
        if (lo > viewLo) return viewLo - lo;
        if (hi < viewHi) return viewHi - hi;
        return 0.0f;
    };
    float dx = horizontal ? clampAxis(min.x, max.x, view.min.x, view.max.x, true) : 0;
    float dy = vertical ? clampAxis(min.y, max.y, view.min.y, view.max.y, false) : 0;
    anchored = anchored + Vec2{dx, dy};
    // A move fully undone by the clamp raises no event.
    if (anchored == current) return;
    c->setAnchoredPosition(anchored);
    onValueChanged.Invoke(normalizedPosition());
}

Vec2 ScrollRect::normalizedPosition() const {
    auto a = areas();
    if (!a) return {};
    const UiRectArea &view = a->view, &area = a->content;
    // 0 means the low edges meet, 1 the high edges. Content at -50..250 in a view of 0..100 has
    // range 200 and gives 50 / 200 = 0.25. Content that fits gives 0.
    auto axis = [](float lo, float hi, float viewLo, float viewHi) {
        float range = (hi - lo) - (viewHi - viewLo);
        return range <= 0 ? 0.0f : (viewLo - lo) / range;
    };
    return {axis(area.min.x, area.max.x, view.min.x, view.max.x), axis(area.min.y, area.max.y, view.min.y, view.max.y)};
}

void ScrollRect::setNormalizedPosition(Vec2 position) {
    UiRect* c = content.get();
    auto a = areas();
    if (!c || !a) return;
    const UiRectArea &view = a->view, &area = a->content;
    Vec2 anchored = c->anchoredPosition();
    auto axis = [](float target, float lo, float hi, float viewLo, float viewHi) {
        float range = (hi - lo) - (viewHi - viewLo);
        if (range <= 0) return 0.0f;
        // Inverse of normalizedPosition: target 0.25 with range 200 and a view starting at 0 puts
        // the low edge at -50.
        float wantedLo = viewLo - clamp01(target) * range;
        return wantedLo - lo;
    };
    Vec2 shift{axis(position.x, area.min.x, area.max.x, view.min.x, view.max.x),
               axis(position.y, area.min.y, area.max.y, view.min.y, view.max.y)};
    moveContent(anchored + shift);
}

void ScrollRect::OnBeginDrag(PointerEventData& data) {
    if (!content) return;
    dragging_ = true;
    // Grabbing the content stops any coasting.
    velocity_ = {};
    dragStartPointer_ = data.position;
    dragStartContent_ = lastContent_ = content->anchoredPosition();
}

void ScrollRect::OnDrag(PointerEventData& data) {
    if (!dragging_ || !content) return;
    // The pointer's movement measured in the space the content moves in.
    auto start = screenToContentParent(dragStartPointer_), now = screenToContentParent(data.position);
    if (!start || !now) return;
    // Measured from the start of the drag, not step by step: a pointer 30 units past the clamp
    // must come back those 30 before the content follows.
    moveContent(dragStartContent_ + (*now - *start));
    double dt = engine().time.unscaledDeltaTime;
    Vec2 moved = content->anchoredPosition();
    if (dt > 0) {
        Vec2 frameVelocity = (moved - lastContent_) * static_cast<float>(1.0 / dt);
        // Averaging smooths out single jerky frames: at a steady 100 units per second the value
        // goes 50, 75, 87.5.
        velocity_ = velocity_ * 0.5f + frameVelocity * 0.5f;
    }
    lastContent_ = moved;
}

void ScrollRect::OnEndDrag(PointerEventData&) {
    dragging_ = false;
    // With inertia the velocity stays for LateUpdate to spend.
    if (!inertia) velocity_ = {};
}

void ScrollRect::OnScroll(PointerEventData& data) {
    if (!content || dragging_) return;
    Vec2 steps = data.scrollDelta;
    // A plain wheel also drives a list that scrolls only horizontally: wheel up moves it towards
    // its left start.
    if (!vertical && horizontal && steps.x == 0) steps = {-steps.y, 0};
    Vec2 move = steps * -scrollSensitivity;
    if (!horizontal) move.x = 0;
    if (!vertical) move.y = 0;
    if (move.x == 0 && move.y == 0) return;
    // The logarithm is finite and negative only for rates strictly between 0 and 1; with other
    // rates the content jumps by the whole step.
    if (inertia && decelerationRate > 0 && decelerationRate < 1) {
        // A velocity decaying by decelerationRate per second travels v / -ln(rate) in all.
        velocity_ = velocity_ + move * -std::log(decelerationRate);
        return;
    }
    moveContent(content->anchoredPosition() + move);
}

void ScrollRect::LateUpdate() {
    if (dragging_ || !content || (velocity_.x == 0 && velocity_.y == 0)) return;
    float dt = static_cast<float>(engine().time.unscaledDeltaTime);
    if (dt <= 0) return;
    Vec2 before = content->anchoredPosition();
    moveContent(before + velocity_ * dt);
    Vec2 after = content->anchoredPosition();
    // A clamped axis stops; the others slow down.
    if (after.x == before.x) velocity_.x = 0;
    if (after.y == before.y) velocity_.y = 0;
    // The exponent makes the decay independent of frame rate: at rate 0.25, two frames of half a
    // second each halve the velocity.
    velocity_ = velocity_ * std::pow(decelerationRate, dt);
    // Exponential decay alone would go on very long; the cutoff lets the early return take over.
    if (std::abs(velocity_.x) < 1) velocity_.x = 0;
    if (std::abs(velocity_.y) < 1) velocity_.y = 0;
}

}  // namespace tw
