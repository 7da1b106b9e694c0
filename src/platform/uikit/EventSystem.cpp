#include "platform/uikit/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/RectMask.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/UiRect.h"
#include "platform/uikit/Widgets.h"

namespace tw {
namespace {

Ref<EventSystem> currentSystem;

// The hit object itself or its nearest ancestor with a running component of handler type H.
template <class H>
SceneObject* handlerObject(SceneObject* start) {
    for (SceneObject* o = start; o; o = o->parent())
        for (const auto& c : o->components())
            if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) return o;
    return nullptr;
}

// Calls `fn` on every running component of `object` that handles H; errors are logged.
template <class H>
void execute(SceneObject* object, const std::function<void(H&)>& fn) {
    if (!object) return;
    Ref<SceneObject> alive(object);
    std::vector<Ref<SceneComponent>> targets;
    for (const auto& c : object->components())
        if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
    for (auto& ref : targets) {
        SceneComponent* c = ref.get();
        if (!c || !alive) continue;
        try {
            fn(*dynamic_cast<H*>(c));
        } catch (const std::exception& e) {
            Log::error(std::string("UI event on ") + object->name() + ": " + e.what());
        }
    }
}

void clipTo(std::optional<UiRectArea>& clip, const UiRectArea& area) { clip = clip ? intersect(*clip, area) : area; }

}  // namespace

// A scroll view's content met further down the walk, and the rectangle that clips it.
struct EventSystem::PendingContent {
    const SceneObject* content;
    const UiRect* view;
};

// The hit areas of one canvas, in walk order.
struct EventSystem::Run {
    Canvas* canvas;
    std::size_t begin, end;
};

struct EventSystem::Walk {
    std::vector<PendingContent> pending;
    std::vector<SceneComponent*> masks;
    std::vector<Run> runs;
};

// Walks the tree once, laying spaces out from the top down: each costs one step. Clipping follows
// the same rules as effectiveClipRect. Bounds are in canvas units until the walk is over.
void EventSystem::collect(SceneObject& o, Canvas* canvas, const UiSpace& parentSpace, bool parentIsUi,
                          std::optional<UiRectArea> clip, Walk& walk) {
    if (!o.activeInHierarchy()) return;
    Canvas* own = nullptr;
    UiRect* rect = nullptr;
    bool masks = false;
    Graphic* graphic = nullptr;  // the first one; more are rare
    int graphics = 0;
    for (const auto& c : o.components()) {
        SceneComponent* component = c.get();
        if (component->hasKind(KindCanvas)) own = static_cast<Canvas*>(component);
        else if (component->hasKind(KindUiRect)) rect = static_cast<UiRect*>(component);
        else if (component->hasKind(KindGraphic)) {
            if (!graphics++) graphic = static_cast<Graphic*>(component);
        } else if (component->hasKind(KindUiMask)) masks = true;
    }
    UiStep step = stepIntoUi(parentSpace, parentIsUi, own, rect);
    if (own && !parentIsUi) canvas = own;
    std::size_t pendingBefore = walk.pending.size();
    if (masks)
        for (const auto& c : o.components()) {
            if (!c->hasKind(KindUiMask)) continue;
            walk.masks.push_back(c.get());
            bool running = c->isActiveAndEnabled();
            if (auto* scroll = dynamic_cast<ScrollRect*>(c.get())) {
                UiRect* content = scroll->content.get();
                UiRect* view = scroll->viewportRect();
                if (running && content && view) walk.pending.push_back({&content->sceneObject(), view});
            } else if (running) {
                clipTo(clip, boundsOf(step.space.toCanvas.apply(step.space.rect.corners())));
            }
        }
    for (const PendingContent& p : walk.pending)
        if (p.content == &o) clipTo(clip, p.view->canvasRect());
    // Graphics need a canvas and a rectangle of their own. A flattened quad (a zero scale) cannot
    // be hit, nor one clipped away entirely: they get no hit area.
    if (graphics && canvas && rect) {
        const Affine2& toCanvas = step.space.toCanvas;
        const UiRectArea& local = step.space.rect;
        int quad = -1;
        UiRectArea bounds;
        bool hittable;
        if (toCanvas.axisAligned()) {
            // Only the bounds are tested: no need for the inverse.
            Vec2 a = toCanvas.apply(local.min), b = toCanvas.apply(local.max);
            bounds = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
            hittable = toCanvas.a != 0 && toCanvas.d != 0;
        } else {
            bounds = boundsOf(toCanvas.apply(local.corners()));
            auto inverse = toCanvas.inverse();
            hittable = inverse.has_value();
            if (inverse) {
                quad = static_cast<int>(quads_.size());
                quads_.push_back({*inverse, local});
            }
        }
        if (clip) bounds = intersect(bounds, *clip);
        if (hittable && !bounds.empty()) {
            if (walk.runs.empty() || walk.runs.back().canvas != canvas) walk.runs.push_back({canvas, areas_.size(), areas_.size()});
            if (graphics == 1) {
                bounds_.emplace_back(bounds);
                areas_.push_back({graphic, 1, quad});
            } else {
                for (const auto& c : o.components())
                    if (c->hasKind(KindGraphic)) {
                        bounds_.emplace_back(bounds);
                        areas_.push_back({static_cast<Graphic*>(c.get()), 1, quad});
                    }
            }
            walk.runs.back().end = areas_.size();
        }
    }
    for (const auto& child : o.children()) collect(*child, canvas, step.space, step.isUi, clip, walk);
    walk.pending.resize(pendingBefore);
}

EventSystem* EventSystem::current() { return currentSystem.get(); }

void EventSystem::Awake() { currentSystem = Ref<EventSystem>(this); }

void EventSystem::OnDestroy() {
    if (currentSystem.get() == this) currentSystem = {};
}

EventSystem::MaskSeen EventSystem::seenNow(SceneComponent& mask) {
    MaskSeen now{&mask, mask.isActiveAndEnabled(), nullptr, nullptr};
    if (auto* scroll = dynamic_cast<ScrollRect*>(&mask)) {
        now.content = scroll->content.get();
        now.viewport = scroll->viewport.get();
    }
    return now;
}

bool EventSystem::masksChanged() const {
    for (const MaskSeen& seen : masks_)
        if (!(seenNow(*seen.mask) == seen)) return true;
    return false;
}

void EventSystem::refreshHitAreas() {
    Engine& e = engine();
    // Destroying a mask changes the structure, so the masks seen are alive when compared.
    if (structureSeen_ == e.structureVersion && layoutSeen_ == e.uiLayoutVersion && transformsSeen_ == e.transformVersion &&
        screenW_ == e.screen.width && screenH_ == e.screen.height && !masksChanged())
        return;
    structureSeen_ = e.structureVersion;
    layoutSeen_ = e.uiLayoutVersion;
    transformsSeen_ = e.transformVersion;
    screenW_ = e.screen.width;
    screenH_ = e.screen.height;
    areas_.clear();
    bounds_.clear();
    quads_.clear();
    Walk walk;
    for (const auto& root : e.roots()) collect(*root, nullptr, {}, false, std::nullopt, walk);
    masks_.clear();
    for (SceneComponent* mask : walk.masks) masks_.push_back(seenNow(*mask));
    // Canvases with a higher sorting order lie in front; otherwise hierarchy order decides.
    auto byOrder = [](const Run& a, const Run& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; };
    if (!std::is_sorted(walk.runs.begin(), walk.runs.end(), byOrder)) {
        std::stable_sort(walk.runs.begin(), walk.runs.end(), byOrder);
        std::vector<HitArea> areas;
        std::vector<UiRectArea> bounds;
        areas.reserve(areas_.size());
        bounds.reserve(bounds_.size());
        std::size_t at = 0;
        for (Run& run : walk.runs) {
            areas.insert(areas.end(), areas_.begin() + static_cast<std::ptrdiff_t>(run.begin),
                         areas_.begin() + static_cast<std::ptrdiff_t>(run.end));
            bounds.insert(bounds.end(), bounds_.begin() + static_cast<std::ptrdiff_t>(run.begin),
                          bounds_.begin() + static_cast<std::ptrdiff_t>(run.end));
            run = {run.canvas, at, at + (run.end - run.begin)};
            at = run.end;
        }
        areas_ = std::move(areas);
        bounds_ = std::move(bounds);
    }
    // Bounds in screen pixels, so that the scan compares the pointer as it comes.
    Canvas* lastCanvas = nullptr;
    float scale = 1;
    for (const Run& run : walk.runs) {
        if (run.canvas != lastCanvas) {
            lastCanvas = run.canvas;
            scale = run.canvas->scaleFactor();
        }
        for (std::size_t i = run.begin; i < run.end; ++i) {
            bounds_[i] = {bounds_[i].min * scale, bounds_[i].max * scale};
            areas_[i].scale = scale;
        }
    }
}

bool EventSystem::blockedByGroup(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* group = o->getComponent<CanvasGroup>(); group && group->isActiveAndEnabled() && !group->blocksRaycasts)
            return true;
    return false;
}

SceneObject* EventSystem::Raycast(Vec2 screen) {
    refreshHitAreas();
    for (std::size_t i = bounds_.size(); i-- > 0;) {
        if (!bounds_[i].contains(screen)) continue;
        const HitArea& area = areas_[i];
        Vec2 p = screen * (1.0f / area.scale);
        if (area.quad >= 0) {
            const Quad& quad = quads_[static_cast<std::size_t>(area.quad)];
            if (!quad.localRect.contains(quad.canvasToLocal.apply(p))) continue;
        }
        Graphic* g = area.graphic;
        if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
        if (!g->IsRaycastLocationValid(p) || blockedByGroup(g->sceneObject())) continue;
        return &g->sceneObject();
    }
    return nullptr;
}

bool EventSystem::IsPointerOverGameObject(int pointerId) {
    for (auto& [id, pointer] : pointers_)
        if ((pointerId < 0 || id == pointerId) && Raycast(pointer.data.position)) return true;
    return false;
}

void EventSystem::SetSelectedGameObject(SceneObject* object) {
    SceneObject* previous = selected_.get();
    if (previous == object) return;
    selected_ = Ref<SceneObject>(object);
    if (previous)
        for (const auto& c : previous->components())
            if (auto* s = dynamic_cast<Selectable*>(c.get())) s->OnDeselect();
    if (object)
        for (const auto& c : object->components())
            if (auto* s = dynamic_cast<Selectable*>(c.get())) s->OnSelect();
}

void EventSystem::PointerDown(int pointerId, Vec2 screen) {
    Pointer& p = pointers_[pointerId];
    p = Pointer{};
    p.down = true;
    p.data.pointerId = pointerId;
    p.data.position = p.data.pressPosition = screen;
    SceneObject* hit = Raycast(screen);
    p.data.pointerEnter = Ref<SceneObject>(hit);
    SceneObject* press = handlerObject<PointerDownHandler>(hit);
    SceneObject* click = handlerObject<PointerClickHandler>(hit);
    p.clickHandler = Ref<SceneObject>(click);
    p.data.pointerPress = Ref<SceneObject>(press ? press : click);
    p.data.pointerDrag = Ref<SceneObject>(handlerObject<DragHandler>(hit));
    SetSelectedGameObject(handlerObject<Selectable>(hit));
    execute<PointerDownHandler>(press, [&](PointerDownHandler& h) { h.OnPointerDown(p.data); });
}

void EventSystem::PointerMove(int pointerId, Vec2 screen) {
    auto it = pointers_.find(pointerId);
    if (it == pointers_.end()) {
        Pointer& hover = pointers_[pointerId];
        hover.data.pointerId = pointerId;
        hover.data.position = screen;
        return;
    }
    Pointer& p = it->second;
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    if (!p.down) return;
    SceneObject* drag = p.data.pointerDrag.get();
    if (!drag) return;
    if (!p.data.dragging) {
        Vec2 moved = screen - p.data.pressPosition;
        if (std::hypot(moved.x, moved.y) < DragThreshold) return;
        p.data.dragging = true;
        execute<BeginDragHandler>(handlerObject<BeginDragHandler>(drag), [&](BeginDragHandler& h) { h.OnBeginDrag(p.data); });
    }
    execute<DragHandler>(p.data.pointerDrag.get(), [&](DragHandler& h) { h.OnDrag(p.data); });
}

void EventSystem::PointerUp(int pointerId, Vec2 screen) {
    auto it = pointers_.find(pointerId);
    if (it == pointers_.end() || !it->second.down) return;
    Pointer p = std::move(it->second);
    pointers_.erase(it);
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    SceneObject* hit = Raycast(screen);
    p.data.pointerEnter = Ref<SceneObject>(hit);
    execute<PointerUpHandler>(handlerObject<PointerUpHandler>(p.data.pointerPress.get()),
                              [&](PointerUpHandler& h) { h.OnPointerUp(p.data); });
    SceneObject* click = p.clickHandler.get();
    if (click && click == handlerObject<PointerClickHandler>(hit) && !p.data.dragging)
        execute<PointerClickHandler>(click, [&](PointerClickHandler& h) { h.OnPointerClick(p.data); });
    if (p.data.dragging)
        execute<EndDragHandler>(handlerObject<EndDragHandler>(p.data.pointerDrag.get()),
                                [&](EndDragHandler& h) { h.OnEndDrag(p.data); });
}

void EventSystem::Click(int pointerId, Vec2 screen) {
    PointerDown(pointerId, screen);
    PointerUp(pointerId, screen);
}

void EventSystem::Scroll(Vec2 screen, Vec2 steps) {
    SceneObject* target = handlerObject<ScrollHandler>(Raycast(screen));
    if (!target) return;
    PointerEventData data;
    data.pointerId = MousePointer;
    data.position = data.pressPosition = screen;
    data.scrollDelta = steps;
    data.pointerEnter = Ref<SceneObject>(target);
    execute<ScrollHandler>(target, [&](ScrollHandler& h) { h.OnScroll(data); });
}

InputField* EventSystem::editedField() const {
    SceneObject* selected = selected_.get();
    if (!selected) return nullptr;
    auto* field = selected->getComponent<InputField>();
    return field && field->isFocused() ? field : nullptr;
}

void EventSystem::handle(const InputEvent& e) {
    using K = InputEvent::Kind;
    switch (e.kind) {
        case K::MouseDown:
            if (e.button == 0) PointerDown(MousePointer, e.position);
            break;
        case K::MouseUp:
            if (e.button == 0) {
                PointerUp(MousePointer, e.position);
                PointerMove(MousePointer, e.position);  // the mouse stays where it was released: hovering
            }
            break;
        case K::MouseMove: PointerMove(MousePointer, e.position); break;
        case K::Wheel: Scroll(e.position, e.wheel); break;
        case K::TouchDown: PointerDown(e.finger, e.position); break;
        case K::TouchMove: PointerMove(e.finger, e.position); break;
        case K::TouchUp:
        case K::TouchCancel:
            PointerUp(e.finger, e.position);
            pointers_.erase(e.finger);  // a lifted finger hovers nowhere
            break;
        case K::KeyDown:
            if (InputField* field = editedField()) field->Key(e.key, e.control, e.shift);
            break;
        case K::Text:
            if (InputField* field = editedField()) field->Type(e.text);
            break;
        case K::Composition:
            if (InputField* field = editedField()) field->Compose(e.text);
            break;
        case K::KeyUp: break;
    }
}

void EventSystem::Update() {
    Input& input = engine().input;
    // A handler may post more input; that waits for the next frame. Ref: a handler may destroy us.
    Ref<EventSystem> alive(this);
    const std::vector<InputEvent> events = input.frameEvents();
    for (const InputEvent& e : events) {
        if (!alive) return;
        handle(e);
    }
    std::vector<Touch> injected = input.injected;
    if (!input.multiTouchEnabled && injected.size() > 1) injected.resize(1);
    for (const Touch& t : injected) {
        if (!alive) return;
        Vec2 at{t.x, t.y};
        bool wasDown = touchesDown_.count(t.fingerId) > 0;
        switch (t.phase) {
            case Touch::Phase::Began:
                if (!wasDown) PointerDown(t.fingerId, at);
                touchesDown_[t.fingerId] = true;
                break;
            case Touch::Phase::Moved:
            case Touch::Phase::Stationary:
                if (!wasDown) {
                    PointerDown(t.fingerId, at);
                    touchesDown_[t.fingerId] = true;
                } else {
                    PointerMove(t.fingerId, at);
                }
                break;
            case Touch::Phase::Ended:
            case Touch::Phase::Canceled:
                if (wasDown) PointerUp(t.fingerId, at);
                touchesDown_.erase(t.fingerId);
                break;
        }
    }
}

}  // namespace tw
