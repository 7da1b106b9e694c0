/*
 * Turns input events into calls on UI handlers, and plays scripted gestures through the same input
 * queue. Update hands the frame's events to the pointer methods, which find what lies under the
 * pointer with Raycast and pass the event to the nearest ancestor with a fitting handler. Raycast
 * scans flat lists of hit areas from the front; refreshHitAreas rebuilds them in one walk of the
 * tree when a version counter, the screen size or a mask differs from what was last seen. Scripted
 * gestures pick a visible point first, then queue touches that Update posts one step at a time.
 * Handlers can destroy objects and pointers, so state is looked up again after calling them.
 */
#include "platform/uikit/EventSystem.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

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
    // The innermost object wins. A disabled handler is passed over, so the event can still reach
    // an ancestor.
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
    // Targets are gathered before the first call, because a handler may add or remove components
    // and so disturb the list being iterated. Each is tested again just before its turn: an
    // earlier handler may have destroyed it or the whole object.
    std::vector<Ref<SceneComponent>> targets;
    for (const auto& c : object->components())
        if (c->isActiveAndEnabled() && dynamic_cast<H*>(c.get())) targets.emplace_back(c.get());
    for (auto& ref : targets) {
        SceneComponent* c = ref.get();
        if (!c || !alive) continue;
        // A std::exception ends just this handler's call; the remaining targets still get the
        // event.
        try {
            fn(*dynamic_cast<H*>(c));
        } catch (const std::exception& e) {
            Log::error(std::string("UI event on ") + object->name() + ": " + e.what());
        }
    }
}

// No value means unclipped, so the first area is taken as it is. Later ones can only shrink it,
// possibly to an empty area.
void clipTo(std::optional<UiRectArea>& clip, const UiRectArea& area) { clip = clip ? intersect(*clip, area) : area; }

// The object's names from its root down, "/"-separated: how errors name an object.
std::string pathOf(const SceneObject& object) {
    std::string path = object.name();
    for (const SceneObject* o = object.parent(); o; o = o->parent()) path = o->name() + "/" + path;
    return path;
}

bool isWithin(const SceneObject* object, const SceneObject& root) {
    for (; object; object = object->parent())
        if (object == &root) return true;
    return false;
}

// Rounds to one decimal and drops trailing zeros: 12.34 becomes "12.3", and 40 goes from
// "40.000000" through "40." to "40".
std::string pointText(Vec2 p) {
    auto number = [](float v) {
        std::string s = std::to_string(std::lround(v * 10) / 10.0);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    };
    return "(" + number(p.x) + ", " + number(p.y) + ")";
}

// The running masks above `object`, each with the rectangle it clips the object to (in canvas
// units): a RectMask its own rectangle, a ScrollRect its content's subtree to the viewport.
std::vector<std::pair<const SceneObject*, UiRectArea>> masksOver(const SceneObject& object) {
    // The walk starts at the object itself, so a mask on it counts too. The result runs from inner
    // to outer, the order in which ScreenPointOf applies the masks and picks the one to name in
    // its error.
    std::vector<std::pair<const SceneObject*, UiRectArea>> out;
    for (const SceneObject* o = &object; o; o = o->parent())
        for (const auto& c : o->components()) {
            if (!c->hasKind(KindUiMask) || !c->isActiveAndEnabled()) continue;
            const UiRect* clip = nullptr;
            if (auto* scroll = dynamic_cast<ScrollRect*>(c.get())) {
                // Something under the scroll view but outside its content, such as a scrollbar, is
                // not clipped by it and adds no entry.
                UiRect* content = scroll->content.get();
                if (content && isWithin(&object, content->sceneObject())) clip = scroll->viewportRect();
            } else {
                clip = o->getComponent<UiRect>();
            }
            if (clip) out.emplace_back(o, clip->canvasRect());
        }
    return out;
}

// The part of a convex polygon inside an axis-aligned rectangle (one pass per edge).
std::vector<Vec2> clipPolygon(std::vector<Vec2> poly, const UiRectArea& r) {
    // Each pass keeps the corners on the inner side and adds a point where an edge changes sides.
    // The next pass works on that result, so after four passes all four limits hold. A polygon
    // wholly outside one limit comes out empty, and the later passes leave it so.
    auto pass = [&](auto inside, auto cross) {
        std::vector<Vec2> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
            bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cross(a, b));
        }
        poly = std::move(out);
    };
    // For an edge from x = -10 to x = 30 and a limit of 0, t is 10 / 40 = 0.25. The division
    // cannot be by zero: cross is called just for edges whose ends lie on different sides, so
    // their coordinates differ.
    auto at = [](Vec2 a, Vec2 b, float t) { return a + (b - a) * t; };
    pass([&](Vec2 p) { return p.x >= r.min.x; }, [&](Vec2 a, Vec2 b) { return at(a, b, (r.min.x - a.x) / (b.x - a.x)); });
    pass([&](Vec2 p) { return p.x <= r.max.x; }, [&](Vec2 a, Vec2 b) { return at(a, b, (r.max.x - a.x) / (b.x - a.x)); });
    pass([&](Vec2 p) { return p.y >= r.min.y; }, [&](Vec2 a, Vec2 b) { return at(a, b, (r.min.y - a.y) / (b.y - a.y)); });
    pass([&](Vec2 p) { return p.y <= r.max.y; }, [&](Vec2 a, Vec2 b) { return at(a, b, (r.max.y - a.y) / (b.y - a.y)); });
    return poly;
}

// Twice the signed area, and the centroid, of a polygon; the area is 0 when it is empty or flat.
std::pair<float, Vec2> areaAndCentroid(const std::vector<Vec2>& poly) {
    // Sums the cross product of each edge's ends. For the square (0,0), (2,0), (2,2), (0,2) twice
    // is 8 and sum is (24, 24), so the centroid is 24 / (3 * 8) = 1 on both axes.
    float twice = 0;
    Vec2 sum{};
    for (std::size_t i = 0; i < poly.size(); ++i) {
        Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        float cross = a.x * b.y - b.x * a.y;
        twice += cross;
        sum = sum + (a + b) * cross;
    }
    // Guards the division below against a vanishing area; callers test the returned area before
    // they use the centroid. The centroid divides by the signed value, so the winding direction
    // cancels out.
    if (std::fabs(twice) < 1e-6f) return {0, {}};
    return {std::fabs(twice), sum * (1.0f / (3 * twice))};
}

// The object that takes a press landing on `o`: the nearest with a pointer handler, or nullptr.
const SceneObject* pressTaker(const SceneObject* o) {
    // ScreenPointOf compares the takers of two objects to tell whether a press on one does the
    // same as a press on the other.
    for (; o; o = o->parent())
        for (const auto& c : o->components()) {
            SceneComponent* h = c.get();
            if (h->isActiveAndEnabled() && (dynamic_cast<PointerClickHandler*>(h) || dynamic_cast<PointerDownHandler*>(h) ||
                                            dynamic_cast<DragHandler*>(h) || dynamic_cast<LongPressHandler*>(h)))
                return o;
        }
    return nullptr;
}

}  // namespace

// A scroll view's content met further down the walk, and the rectangle that clips it.
struct EventSystem::PendingContent {
    // Matched by address when the walk reaches the content object. The entry lasts until the walk
    // leaves the object that holds the scroll view.
    const SceneObject* content;
    const UiRect* view;
};

// The hit areas of one canvas, in walk order.
struct EventSystem::Run {
    // A half-open range of indices into both areas_ and bounds_. A canvas gets a second run when
    // another canvas's areas come in between.
    Canvas* canvas;
    std::size_t begin, end;
};

// State shared by the whole recursion of collect. Pending is used as a stack that shrinks again as
// subtrees end, while masks and runs just grow and are read by refreshHitAreas afterwards.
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
    // One pass over the components by kind flag takes the place of a separate lookup for each
    // type, since this runs for every active object in the tree.
    for (const auto& c : o.components()) {
        SceneComponent* component = c.get();
        if (component->hasKind(KindCanvas)) own = static_cast<Canvas*>(component);
        else if (component->hasKind(KindUiRect)) rect = static_cast<UiRect*>(component);
        else if (component->hasKind(KindGraphic)) {
            if (!graphics++) graphic = static_cast<Graphic*>(component);
        } else if (component->hasKind(KindUiMask)) masks = true;
    }
    UiStep step = stepIntoUi(parentSpace, parentIsUi, own, rect);
    // A canvas nested inside another UI tree does not take over: its graphics stay with the outer
    // canvas and share that one's sorting order and scale.
    if (own && !parentIsUi) canvas = own;
    std::size_t pendingBefore = walk.pending.size();
    if (masks)
        for (const auto& c : o.components()) {
            if (!c->hasKind(KindUiMask)) continue;
            // Disabled masks are recorded too, so that masksChanged notices when one is switched
            // on.
            walk.masks.push_back(c.get());
            bool running = c->isActiveAndEnabled();
            if (auto* scroll = dynamic_cast<ScrollRect*>(c.get())) {
                UiRect* content = scroll->content.get();
                UiRect* view = scroll->viewportRect();
                // The clip is for the content alone, so it waits until the walk gets there. The
                // scroll view's own background and its other children stay unclipped by it.
                if (running && content && view) walk.pending.push_back({&content->sceneObject(), view});
            } else if (running) {
                // A rotated mask clips to the box around its turned corners: a 100 by 100 mask
                // turned by 45 degrees clips to about 141 by 141.
                clipTo(clip, boundsOf(step.space.toCanvas.apply(step.space.rect.corners())));
            }
        }
    // The clip is a by-value parameter, so narrowing it here reaches this object and its
    // descendants but not its siblings.
    for (const PendingContent& p : walk.pending)
        if (p.content == &o) clipTo(clip, p.view->canvasRect());
    // Graphics need a canvas and a rectangle of their own. A flattened quad (a zero scale) cannot
    // be hit, nor one clipped away entirely: they get no hit area.
    if (graphics && canvas && rect) {
        const Affine2& toCanvas = step.space.toCanvas;
        const UiRectArea& local = step.space.rect;
        // -1 tells Raycast that the bounds alone decide, which is exact for an unrotated
        // rectangle. Otherwise this is an index into quads_.
        int quad = -1;
        UiRectArea bounds;
        bool hittable;
        if (toCanvas.axisAligned()) {
            // Only the bounds are tested: no need for the inverse.
            Vec2 a = toCanvas.apply(local.min), b = toCanvas.apply(local.max);
            // A negative scale swaps the corners, so they are put in order again: a scale of -1
            // sends 0..100 to 0..-100, which becomes -100..0.
            bounds = {{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}};
            hittable = toCanvas.a != 0 && toCanvas.d != 0;
        } else {
            bounds = boundsOf(toCanvas.apply(local.corners()));
            // The box around a turned rectangle also covers empty corners. Raycast uses the
            // inverse to bring the pointer back into the element's own space, where the plain
            // rectangle test is exact.
            auto inverse = toCanvas.inverse();
            hittable = inverse.has_value();
            if (inverse) {
                quad = static_cast<int>(quads_.size());
                quads_.push_back({*inverse, local});
            }
        }
        // Clipping narrows just the bounds. A turned quad keeps its full local rectangle, and a
        // hit has to pass both tests.
        if (clip) bounds = intersect(bounds, *clip);
        if (hittable && !bounds.empty()) {
            // A new run opens empty when the canvas differs from that of the last area; its end is
            // moved up once the areas are added.
            if (walk.runs.empty() || walk.runs.back().canvas != canvas) walk.runs.push_back({canvas, areas_.size(), areas_.size()});
            if (graphics == 1) {
                // bounds_ and areas_ must grow together, since one index is used for both. The
                // scale of 1 is overwritten at the end of refreshHitAreas.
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
    // Children come after their parent's own graphics, and later siblings after earlier ones, so a
    // higher index means further in front.
    for (const auto& child : o.children()) collect(*child, canvas, step.space, step.isUi, clip, walk);
    // Drops the entries added at this object, so they cannot clip anything the walk meets outside
    // its subtree.
    walk.pending.resize(pendingBefore);
}

EventSystem* EventSystem::current() { return currentSystem.get(); }

void EventSystem::Awake() { currentSystem = Ref<EventSystem>(this); }

// If another system has awoken since, it is the current one and must stay so when this one goes.
void EventSystem::OnDestroy() {
    if (currentSystem.get() == this) currentSystem = {};
}

// Captures the mask state that is compared directly instead of through a version counter: whether
// it runs and, for a scroll view, which content and viewport it points to.
EventSystem::MaskSeen EventSystem::seenNow(SceneComponent& mask) {
    MaskSeen now{&mask, mask.isActiveAndEnabled(), nullptr, nullptr};
    if (auto* scroll = dynamic_cast<ScrollRect*>(&mask)) {
        now.content = scroll->content.get();
        now.viewport = scroll->viewport.get();
    }
    return now;
}

// Reads the recorded masks themselves, so it may run only once the structure version is known to
// be unchanged. That is why it stands last in the condition of refreshHitAreas, where the earlier
// tests cut it off.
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
    // Each root starts with no canvas and no clip. Graphics that never come under a canvas
    // therefore get no hit area.
    for (const auto& root : e.roots()) collect(*root, nullptr, {}, false, std::nullopt, walk);
    masks_.clear();
    for (SceneComponent* mask : walk.masks) masks_.push_back(seenNow(*mask));
    // Canvases with a higher sorting order lie in front; otherwise hierarchy order decides.
    auto byOrder = [](const Run& a, const Run& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; };
    // Whole runs are sorted, not single areas, and the copying is skipped when they are in order
    // already. The sort must be stable: with equal sorting orders, the walk order decides what
    // lies in front.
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
            // The run is pointed at its new place. With [0,3) of order 1 and [3,5) of order 0, the
            // second is copied first and becomes [0,2), then the first becomes [2,5). The indices
            // into quads_ stay valid because quads_ is not reordered.
            run = {run.canvas, at, at + (run.end - run.begin)};
            at = run.end;
        }
        areas_ = std::move(areas);
        bounds_ = std::move(bounds);
    }
    // Bounds in screen pixels, so that the scan compares the pointer as it comes.
    Canvas* lastCanvas = nullptr;
    // The scale factor is worked out once for neighbouring runs of one canvas. It must follow the
    // sort, which moves the bounds.
    float scale = 1;
    for (const Run& run : walk.runs) {
        if (run.canvas != lastCanvas) {
            lastCanvas = run.canvas;
            scale = run.canvas->scaleFactor();
        }
        for (std::size_t i = run.begin; i < run.end; ++i) {
            // At a scale of 2, bounds of 10..110 units become 20..220 pixels. Quads stay in canvas
            // units, so Raycast divides the pointer by the stored scale before testing them.
            bounds_[i] = {bounds_[i].min * scale, bounds_[i].max * scale};
            areas_[i].scale = scale;
        }
    }
}

// One running group that lets pointers through is enough, however far up; a blocking group further
// in does not override it.
bool EventSystem::blockedByGroup(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* group = o->getComponent<CanvasGroup>(); group && group->isActiveAndEnabled() && !group->blocksRaycasts)
            return true;
    return false;
}

SceneObject* EventSystem::Raycast(Vec2 screen) {
    refreshHitAreas();
    // Counts down from the last area, the front one, and returns the first that accepts the point.
    // The decrement inside the condition lets the unsigned index reach 0 without wrapping. The
    // cheap bounds test comes first and rules out areas before any component is touched.
    for (std::size_t i = bounds_.size(); i-- > 0;) {
        if (!bounds_[i].contains(screen)) continue;
        const HitArea& area = areas_[i];
        Vec2 p = screen * (1.0f / area.scale);
        if (area.quad >= 0) {
            const Quad& quad = quads_[static_cast<std::size_t>(area.quad)];
            if (!quad.localRect.contains(quad.canvasToLocal.apply(p))) continue;
        }
        Graphic* g = area.graphic;
        // These flags are read at scan time, so switching them needs no rebuild. A graphic that
        // declines lets the pointer through to what lies behind it.
        if (!g->raycastTarget || !g->isActiveAndEnabled()) continue;
        if (!g->IsRaycastLocationValid(p) || blockedByGroup(g->sceneObject())) continue;
        return &g->sceneObject();
    }
    return nullptr;
}

// A negative id asks about any known pointer. The answer comes from a fresh raycast at the last
// position, so it also holds when the UI has moved under a resting pointer.
bool EventSystem::IsPointerOverGameObject(int pointerId) {
    for (auto& [id, pointer] : pointers_)
        if ((pointerId < 0 || id == pointerId) && Raycast(pointer.data.position)) return true;
    return false;
}

void EventSystem::SetSelectedGameObject(SceneObject* object) {
    SceneObject* previous = selected_.get();
    // Selecting the same object again calls nothing.
    if (previous == object) return;
    // The new selection is stored before either callback, so a handler that asks for it already
    // sees the new object. The old object is told first.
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
    // Clears what a hover or an earlier press under this id left behind, such as the dragging and
    // long press flags.
    p = Pointer{};
    p.down = true;
    p.data.pointerId = pointerId;
    p.data.position = p.data.pressPosition = screen;
    p.downAt = engine().time.unscaledTime;
    SceneObject* hit = Raycast(screen);
    p.data.pointerEnter = Ref<SceneObject>(hit);
    SceneObject* press = handlerObject<PointerDownHandler>(hit);
    SceneObject* click = handlerObject<PointerClickHandler>(hit);
    p.clickHandler = Ref<SceneObject>(click);
    // An object that handles clicks but not presses still counts as pressed, which gives PointerUp
    // a place to start looking for a release handler.
    p.data.pointerPress = Ref<SceneObject>(press ? press : click);
    p.data.pointerDrag = Ref<SceneObject>(handlerObject<DragHandler>(hit));
    // Pressing where nothing selectable lies passes nullptr and so clears the selection. This
    // happens before OnPointerDown is called.
    SetSelectedGameObject(handlerObject<Selectable>(hit));
    execute<PointerDownHandler>(press, [&](PointerDownHandler& h) { h.OnPointerDown(p.data); });
}

void EventSystem::PointerMove(int pointerId, Vec2 screen) {
    auto it = pointers_.find(pointerId);
    // A pointer seen for the first time without a press is just recorded as hovering; its delta
    // stays zero because there is no earlier position.
    if (it == pointers_.end()) {
        Pointer& hover = pointers_[pointerId];
        hover.data.pointerId = pointerId;
        hover.data.position = screen;
        return;
    }
    Pointer& p = it->second;
    // The delta must be taken before the old position is overwritten.
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    if (!p.down) return;
    SceneObject* drag = p.data.pointerDrag.get();
    if (!drag) return;
    if (!p.data.dragging) {
        // Measured from the press, not from the last move, so that many small steps add up to a
        // drag. Once begun, the drag lasts until PointerUp even if the pointer comes back.
        Vec2 moved = screen - p.data.pressPosition;
        if (std::hypot(moved.x, moved.y) < DragThreshold) return;
        p.data.dragging = true;
        execute<BeginDragHandler>(handlerObject<BeginDragHandler>(drag), [&](BeginDragHandler& h) { h.OnBeginDrag(p.data); });
    }
    // The move that crosses the threshold delivers OnDrag as well, right after OnBeginDrag. The
    // target is read again because that handler may have destroyed it.
    execute<DragHandler>(p.data.pointerDrag.get(), [&](DragHandler& h) { h.OnDrag(p.data); });
}

void EventSystem::PointerUp(int pointerId, Vec2 screen) {
    auto it = pointers_.find(pointerId);
    // A release without a press does nothing and leaves a hovering entry in place.
    if (it == pointers_.end() || !it->second.down) return;
    // The pointer leaves the map before any handler runs, so a handler that presses or releases
    // with the same id cannot disturb the data used here.
    Pointer p = std::move(it->second);
    pointers_.erase(it);
    p.data.delta = screen - p.data.position;
    p.data.position = screen;
    SceneObject* hit = Raycast(screen);
    p.data.pointerEnter = Ref<SceneObject>(hit);
    // Looked up from the pressed object, not from what lies under the pointer now: a button hears
    // of the release even when the finger has slid off it.
    execute<PointerUpHandler>(handlerObject<PointerUpHandler>(p.data.pointerPress.get()),
                              [&](PointerUpHandler& h) { h.OnPointerUp(p.data); });
    SceneObject* click = p.clickHandler.get();
    // A click needs press and release to lead to the same handler object. Two different children
    // of one button still make a click; a drag or a long press that was taken does not.
    if (click && click == handlerObject<PointerClickHandler>(hit) && !p.data.dragging && !p.longPressed)
        execute<PointerClickHandler>(click, [&](PointerClickHandler& h) { h.OnPointerClick(p.data); });
    if (p.data.dragging)
        execute<EndDragHandler>(handlerObject<EndDragHandler>(p.data.pointerDrag.get()),
                                [&](EndDragHandler& h) { h.OnEndDrag(p.data); });
}

void EventSystem::checkLongPresses() {
    double now = engine().time.unscaledTime;
    for (auto& [id, p] : pointers_) {
        // longPressSeen means this press has had its one chance, longPressed that a handler took
        // it. Just the second suppresses the click.
        if (!p.down || p.data.dragging || p.longPressSeen || now - p.downAt < LongPressSeconds) continue;
        Vec2 moved = p.data.position - p.data.pressPosition;
        // A pointer with nothing to drag can move far without dragging being set, so the distance
        // is tested here as well. It is not marked as seen: if it comes back near the press, it
        // can still count.
        if (std::hypot(moved.x, moved.y) >= DragThreshold) continue;
        p.longPressSeen = true;
        SceneObject* target = handlerObject<LongPressHandler>(p.data.pointerEnter.get());
        if (!target) continue;
        PointerEventData data = p.data;  // a handler may end the pointer
        // Copied because the entry that id refers to may be erased during the call.
        const int pointerId = id;
        bool taken = false;
        // The call stands before the ||, so every handler on the target runs even after one has
        // taken the press.
        execute<LongPressHandler>(target, [&](LongPressHandler& h) { taken = h.OnLongPress(data) || taken; });
        // Looked up anew, as a handler may have released or removed the pointer.
        if (auto it = pointers_.find(pointerId); taken && it != pointers_.end() && it->second.down) it->second.longPressed = true;
        return;  // the map may have changed; other pointers are looked at next frame
    }
}

// Finds a screen point where a press would reach the object, or throws std::invalid_argument with
// the reason. The early checks serve mainly to give a precise message; the raycast at the end has
// the last word.
Vec2 EventSystem::ScreenPointOf(SceneObject& object, const char* gesture) {
    const std::string what = std::string(gesture) + ": " + pathOf(object);
    if (!object.activeInHierarchy()) throw std::invalid_argument(what + " is inactive");
    auto* rect = object.getComponent<UiRect>();
    Canvas* canvas = nullptr;  // the root canvas: its scale is the screen's
    for (SceneObject* o = &object; o; o = o->parent())
        if (auto* c = o->getComponent<Canvas>(); c && c->isActiveAndEnabled()) canvas = c;
    if (!rect || !canvas) throw std::invalid_argument(what + " is not a UI element on a canvas");
    // One running group with alpha 0 anywhere above hides the object, whatever the groups further
    // in say.
    for (const SceneObject* o = &object; o; o = o->parent())
        if (auto* group = o->getComponent<CanvasGroup>(); group && group->isActiveAndEnabled() && group->alpha <= 0)
            throw std::invalid_argument(what + " is hidden: the CanvasGroup of " + pathOf(*o) + " has alpha 0");
    std::array<Vec2, 4> corners = rect->canvasCorners();
    std::vector<Vec2> quad(corners.begin(), corners.end());
    if (areaAndCentroid(quad).first <= 0) throw std::invalid_argument(what + " has no area on screen");
    UiRectArea local = rect->localRect();
    // The middle of the local rectangle is mapped through the full transform, so it is right for
    // turned elements too.
    Vec2 centre = rect->localToCanvas().apply((local.min + local.max) * 0.5f);
    const float scale = canvas->scaleFactor();
    Engine& e = engine();
    // The comparisons below are made in canvas units, so the screen is converted: 1280 pixels at a
    // scale of 2 are 640 units.
    const UiRectArea screenArea{{0, 0}, Vec2{static_cast<float>(e.screen.width), static_cast<float>(e.screen.height)} * (1.0f / scale)};
    const auto masks = masksOver(object);
    // The centre when it shows; otherwise the middle of the part that shows.
    Vec2 point = centre;
    bool shows = screenArea.contains(centre);
    for (const auto& [mask, clip] : masks) shows = shows && clip.contains(centre);
    if (!shows) {
        // The screen clips first, then the masks from inner to outer, so the error names the first
        // step that leaves nothing to press.
        std::vector<Vec2> seen = clipPolygon(quad, screenArea);
        if (areaAndCentroid(seen).first <= 0) throw std::invalid_argument(what + " is off screen at " + pointText(centre * scale));
        for (const auto& [mask, clip] : masks) {
            seen = clipPolygon(seen, clip);
            if (areaAndCentroid(seen).first <= 0) throw std::invalid_argument(what + " is masked out by " + pathOf(*mask));
        }
        // The visible part is convex, so its centroid lies inside it. An element from x = -60 to
        // 40 has its centre off screen at -10; the part from 0 to 40 gives 20.
        point = areaAndCentroid(seen).second;
    }
    Vec2 screen = point * scale;
    SceneObject* hit = Raycast(screen);
    if (!hit) throw std::invalid_argument(what + " takes no pointer at " + pointText(screen));
    // A child in front, such as a button's label, counts as the object itself.
    if (isWithin(hit, object)) return screen;
    // What lies behind a label (its button) takes the press as it would from a finger.
    if (isWithin(&object, *hit)) {
        // The hit is an ancestor here, which is fine if the press would go to the same handler
        // object from either one.
        if (pressTaker(hit) == pressTaker(&object)) return screen;
        throw std::invalid_argument(what + " takes no pointer at " + pointText(screen) + ": the pointer lands on " + pathOf(*hit));
    }
    throw std::invalid_argument(what + " is covered by " + pathOf(*hit) + " at " + pointText(screen));
}

// All scripted touches use one finger id, which is how playGestures finds the press it is timing.
InputEvent EventSystem::touch(InputEvent::Kind kind, Vec2 at) const {
    InputEvent e;
    e.kind = kind;
    e.finger = AutomationFinger;
    e.position = at;
    return e;
}

// Stays true after the last step has been posted, until an Update has found no input left pending.
bool EventSystem::automating() const { return !gestures_.empty() || awaitingUpdate_; }

void EventSystem::queueGesture(std::vector<GestureStep> steps) {
    // If other steps are waiting, the new ones go behind them and Update plays them in turn.
    bool idle = gestures_.empty();
    for (auto& step : steps) gestures_.push_back(std::move(step));
    if (idle) playGestures();  // the first step is seen from the next frame on
}

void EventSystem::playGestures() {
    if (gestures_.empty()) return;
    GestureStep& step = gestures_.front();
    // With a holdFor of 0.5 and a press handled at 10.0, the step goes out on the first call at
    // 10.5 or later. Time counts from when the press was handled, not from when it was posted.
    if (step.holdFor > 0) {
        auto it = pointers_.find(AutomationFinger);
        bool held = it != pointers_.end() && it->second.down;
        // The press may not have been handled yet; a press that never lands waits two frames at most.
        if (held ? engine().time.unscaledTime - it->second.downAt < step.holdFor : step.framesWaited++ < 2) return;
    }
    Input& input = engine().input;
    // The events are moved out before the step is erased, since step refers to the front element.
    for (InputEvent& e : step.events) input.post(std::move(e));
    gestures_.erase(gestures_.begin());
    awaitingUpdate_ = true;
}

void EventSystem::ClickObject(SceneObject& object) {
    // The checks and ScreenPointOf come before any change of state, so a gesture that throws
    // leaves the finger and the queue as they were.
    if (automationDown_) throw std::invalid_argument("ClickObject: the automation finger is held down; ReleaseObject first");
    Vec2 at = ScreenPointOf(object, "ClickObject");
    automationAt_ = at;
    // Press and release are separate steps and so are posted by separate calls of playGestures, as
    // with a real tap.
    queueGesture({{{touch(InputEvent::Kind::TouchDown, at)}}, {{touch(InputEvent::Kind::TouchUp, at)}}});
}

void EventSystem::PressObject(SceneObject& object) {
    if (automationDown_) throw std::invalid_argument("PressObject: the automation finger is held down; ReleaseObject first");
    Vec2 at = ScreenPointOf(object, "PressObject");
    automationAt_ = at;
    // Set as soon as the press is queued, not when it lands, so a second gesture is refused at
    // once.
    automationDown_ = true;
    queueGesture({{{touch(InputEvent::Kind::TouchDown, at)}}});
}

void EventSystem::ReleaseObject() {
    if (!automationDown_) return;
    automationDown_ = false;
    // Lifts the finger where it was put down, even if the object has moved since.
    queueGesture({{{touch(InputEvent::Kind::TouchUp, automationAt_)}}});
}

void EventSystem::DragObject(SceneObject& object, Vec2 by, int frames) {
    if (automationDown_) throw std::invalid_argument("DragObject: the automation finger is held down; ReleaseObject first");
    if (frames < 1 || frames > 10000) throw std::invalid_argument("DragObject: frames must be 1..10000, got " + std::to_string(frames));
    if (!std::isfinite(by.x) || !std::isfinite(by.y)) throw std::invalid_argument("DragObject: the distance must be finite");
    Vec2 from = ScreenPointOf(object, "DragObject");
    std::vector<GestureStep> steps{{{touch(InputEvent::Kind::TouchDown, from)}}};
    // Each position is computed from the start, so rounding errors do not build up and the last
    // one is the full distance. A drag by 100 over 4 frames visits 25, 50, 75 and 100; with press
    // and release that makes 6 steps.
    for (int i = 1; i <= frames; ++i)
        steps.push_back({{touch(InputEvent::Kind::TouchMove, from + by * (static_cast<float>(i) / static_cast<float>(frames)))}});
    automationAt_ = from + by;
    steps.push_back({{touch(InputEvent::Kind::TouchUp, automationAt_)}});
    queueGesture(std::move(steps));
}

void EventSystem::LongPressObject(SceneObject& object, double seconds) {
    if (automationDown_) throw std::invalid_argument("LongPressObject: the automation finger is held down; ReleaseObject first");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(seconds >= 0 && seconds <= 3600)) throw std::invalid_argument("LongPressObject: seconds must be 0..3600");
    Vec2 at = ScreenPointOf(object, "LongPressObject");
    automationAt_ = at;
    GestureStep up{{touch(InputEvent::Kind::TouchUp, at)}};
    // A hold of exactly 0 would skip the wait in playGestures. The tiny minimum makes the release
    // wait for the press to be handled even for 0 seconds.
    up.holdFor = std::max(seconds, 1e-9);
    queueGesture({{{touch(InputEvent::Kind::TouchDown, at)}}, std::move(up)});
}

// Both halves run within one call, so no drag or long press can come in between.
void EventSystem::Click(int pointerId, Vec2 screen) {
    PointerDown(pointerId, screen);
    PointerUp(pointerId, screen);
}

// Wheel events keep no entry in pointers_. The event names the object that handles the scroll as
// pointerEnter, not the graphic that was hit.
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

// Selection alone is not enough: keys and text reach a field just while it is focused too.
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
            // Buttons other than 0 do not act on the UI.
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
            // PointerUp removes just a pointer that was down; this also drops one that a move
            // without a press had left hovering.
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
        // Tested before each event, since the one before may have destroyed this system.
        if (!alive) return;
        handle(e);
    }
    std::vector<Touch> injected = input.injected;
    // Without multi-touch the first injected touch is kept and the rest are ignored.
    if (!input.multiTouchEnabled && injected.size() > 1) injected.resize(1);
    for (const Touch& t : injected) {
        if (!alive) return;
        Vec2 at{t.x, t.y};
        // touchesDown_ keeps presses and releases paired when phases are missing or repeated: a
        // second Began does not press again, a finger first seen moving is pressed there, and an
        // end without a press is ignored.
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
    if (!alive) return;
    // Runs after the frame's events, so a release or a move from this frame counts before a press
    // is judged to be long.
    checkLongPresses();
    if (!alive) return;
    // Touches taken by this frame have been handled; what is still pending waits for its frame.
    if (awaitingUpdate_ && input.pendingCount() == 0) awaitingUpdate_ = false;
    // Comes after the flag is cleared, because a step posted now sets it again and must be waited
    // for in turn.
    playGestures();
}

}  // namespace tw
