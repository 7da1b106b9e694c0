/*
 * Finds which UI object lies under a pointer and calls its press, drag, click and release
 * handlers. Update turns the engine's touches into PointerDown, PointerMove and PointerUp, which
 * scripts and tests can also call directly. Presses and releases consult Raycast, which scans a
 * cached list of rectangles that refreshHitAreas rebuilds from the scene tree when needed. What a
 * press found stays in pointers_ under the pointer's id until the release, so later moves go to
 * the object that was pressed and not to whatever lies beneath the pointer by then.
 */
#include "platform/ui/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/engine/Engine.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/UiRect.h"
#include "platform/ui/Widgets.h"

namespace tw {
namespace {

Ref<EventSystem> currentSystem;

// The hit object itself or its nearest ancestor with a running component of handler type H.
template <class H>
SceneObject* handlerObject(SceneObject* start) {
    // A disabled component does not end the search: if a button's own handler is off, a hit on the
    // label inside it goes on to the button's parents.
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
    // The targets are gathered before the first call because a handler may add or remove
    // components, which would upset a loop over components() itself.
    std::vector<Ref<SceneComponent>> targets;
    for (const auto& c : object->components())
        if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
    for (auto& ref : targets) {
        SceneComponent* c = ref.get();
        // An earlier handler may have destroyed this component or the whole object. Being enabled
        // is not checked again, so a component that an earlier handler switched off still gets the
        // event.
        if (!c || !alive) continue;
        try {
            fn(*dynamic_cast<H*>(c));
        } catch (const std::exception& e) {
            Log::error(std::string("UI event on ") + object->name() + ": " + e.what());
        }
    }
}

struct Found {
    Graphic* graphic;
    Canvas* canvas;
    UiRectArea rect;
};

// Walks the tree once, laying rectangles out from the top down: each costs one step.
void collect(SceneObject& o, Canvas* canvas, const UiRectArea& parentRect, bool parentIsUi, std::vector<Found>& out) {
    if (!o.activeInHierarchy()) return;
    Canvas* own = nullptr;
    UiRect* rect = nullptr;
    // Marks where this object's graphics begin in `out`. Its canvas or rectangle may come later in
    // the component list, so the entries are completed, or dropped, after the loop.
    std::size_t firstGraphic = out.size();
    for (const auto& c : o.components()) {
        SceneComponent* component = c.get();
        if (component->hasKind(KindCanvas)) own = static_cast<Canvas*>(component);
        else if (component->hasKind(KindUiRect)) rect = static_cast<UiRect*>(component);
        else if (component->hasKind(KindGraphic)) out.push_back({static_cast<Graphic*>(component), nullptr, {}});
    }
    UiRectArea area = parentRect;
    // A canvas directly under a UI object does not start a new one: its graphics stay with the
    // canvas passed down and that one's sorting order, and its rectangle is laid out like any
    // other.
    if (own && !parentIsUi) {
        canvas = own;
        area = own->rect();
    } else if (rect) {
        area = layoutInside(*rect, parentRect);
    }
    if (!canvas || !rect) {
        out.resize(firstGraphic);  // graphics need a canvas and a rectangle of their own
    } else {
        for (std::size_t i = firstGraphic; i < out.size(); ++i) {
            out[i].canvas = canvas;
            out[i].rect = area;
        }
    }
    for (const auto& child : o.children()) collect(*child, canvas, area, rect != nullptr || (own && !parentIsUi), out);
}

}  // namespace

EventSystem* EventSystem::current() { return currentSystem.get(); }

void EventSystem::Awake() { currentSystem = Ref<EventSystem>(this); }

void EventSystem::OnDestroy() {
    // A newer system may have taken over in Awake; destroying the older one must not clear it.
    if (currentSystem.get() == this) currentSystem = {};
}

void EventSystem::refreshHitAreas() {
    Engine& e = engine();
    // The start values of these members (all bits set, and -1) make the first call build the list.
    // The cache holds raw Graphic pointers, so structureVersion has to change whenever a graphic
    // goes away.
    if (structureSeen_ == e.structureVersion && layoutSeen_ == e.uiLayoutVersion && screenW_ == e.screen.width &&
        screenH_ == e.screen.height)
        return;
    structureSeen_ = e.structureVersion;
    layoutSeen_ = e.uiLayoutVersion;
    screenW_ = e.screen.width;
    screenH_ = e.screen.height;
    std::vector<Found> found;
    found.reserve(areas_.size());
    for (const auto& root : e.roots()) collect(*root, nullptr, {}, false, found);
    // Canvases with a higher sorting order lie in front; otherwise hierarchy order decides.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& a, const Found& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; });
    areas_.clear();
    areas_.reserve(found.size());
    Canvas* lastCanvas = nullptr;
    float lastScale = 1;
    for (const Found& f : found) {
        if (f.canvas != lastCanvas) {
            lastCanvas = f.canvas;
            lastScale = f.canvas->scaleFactor();
        }
        areas_.push_back({f.graphic, f.rect, lastScale});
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
    for (auto it = areas_.rbegin(); it != areas_.rend(); ++it) {
        // The cached rectangles are in canvas units: at scale 2 the pixel (300, 200) is tested as
        // (150, 100).
        Vec2 p = screen * (1.0f / it->scale);
        if (!it->rect.contains(p)) continue;
        Graphic* g = it->graphic;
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
    // Stored before the callbacks run, so an OnDeselect or OnSelect that asks for the selection
    // sees the new object.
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
    // Without a down handler the click object stands in, so the release still has an object from
    // which to look for an up handler.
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
        // The distance is taken from the press point, not from the last move: after a press at
        // (100, 100), a move to (106, 108) gives exactly 10 and starts the drag, while (105, 105)
        // gives about 7 and does not.
        if (std::hypot(moved.x, moved.y) < DragThreshold) return;
        p.data.dragging = true;
        execute<BeginDragHandler>(handlerObject<BeginDragHandler>(drag), [&](BeginDragHandler& h) { h.OnBeginDrag(p.data); });
    }
    // Read again through the Ref because OnBeginDrag may have destroyed the object. The move that
    // starts a drag also sends its first OnDrag.
    execute<DragHandler>(p.data.pointerDrag.get(), [&](DragHandler& h) { h.OnDrag(p.data); });
}

void EventSystem::PointerUp(int pointerId, Vec2 screen) {
    auto it = pointers_.find(pointerId);
    if (it == pointers_.end() || !it->second.down) return;
    Pointer p = std::move(it->second);
    // Taken out of the map before any handler runs, so a handler can press with the same id again
    // without disturbing this release.
    pointers_.erase(it);
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    SceneObject* hit = Raycast(screen);
    p.data.pointerEnter = Ref<SceneObject>(hit);
    execute<PointerUpHandler>(handlerObject<PointerUpHandler>(p.data.pointerPress.get()),
                              [&](PointerUpHandler& h) { h.OnPointerUp(p.data); });
    SceneObject* click = p.clickHandler.get();
    // Press and release must lead to the same click handler, so sliding between two children of
    // one button still clicks; a press that became a drag does not.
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

void EventSystem::Update() {
    const Input& input = engine().input;
    std::map<int, bool> seen;
    for (const Touch& t : input.touches()) {
        Vec2 at{t.x, t.y};
        seen[t.fingerId] = true;
        bool wasDown = touchesDown_.count(t.fingerId) > 0;
        switch (t.phase) {
            case Touch::Phase::Began:
                if (!wasDown) PointerDown(t.fingerId, at);
                touchesDown_[t.fingerId] = true;
                break;
            case Touch::Phase::Moved:
            case Touch::Phase::Stationary:
                // A touch first seen in mid-gesture is treated as a press here, and one that ends
                // without a recorded press is dropped below.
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
