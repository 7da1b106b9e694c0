#pragma once
// EventSystem: routes pointer input to UI elements. A pointer (a touch, the mouse, or one injected
// by tests and automation scripts) is hit-tested against the raycast-target graphics of every
// canvas, front to back: later canvases (by sortingOrder, then hierarchy) and later elements in
// hierarchy order lie in front; an element needs its rectangle to hold the point, its validity hook
// to agree, and no parent CanvasGroup that stops raycasts. Pointer down, up, click, begin drag, drag
// and end drag then go to the hit object or its nearest ancestor with a component handling them.
// A script error in a handler is logged and the next event is handled normally.
//
// Hit areas are cached and rebuilt only when the scene's structure, the UI layout or the screen
// changes, so one event costs a scan of the cached rectangles.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/engine/SceneComponent.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/PointerEvents.h"

namespace tw {

class EventSystem : public SceneComponent {
public:
    static EventSystem* current();
    static constexpr float DragThreshold = 10;  // pixels before a press becomes a drag

    void Awake() override;
    void OnDestroy() override;
    // Feeds the engine's touches (Input) to the pointer operations below.
    void Update() override;

    // Injected pointer input, in screen pixels.
    void PointerDown(int pointerId, Vec2 screen);
    void PointerMove(int pointerId, Vec2 screen);
    void PointerUp(int pointerId, Vec2 screen);
    // Down and up at one place.
    void Click(int pointerId, Vec2 screen);

    // The front-most UI object under the point, or nullptr.
    SceneObject* Raycast(Vec2 screen);
    // Whether the pointer (any pointer for -1) was over a UI element at its last position.
    bool IsPointerOverGameObject(int pointerId = -1);
    SceneObject* currentSelectedGameObject() const { return selected_.get(); }
    void SetSelectedGameObject(SceneObject* object);

private:
    struct HitArea {
        Graphic* graphic;
        UiRectArea rect;
        float scale;
    };
    struct Pointer {
        PointerEventData data;
        Ref<SceneObject> clickHandler;
        bool down = false;
    };
    void refreshHitAreas();
    static bool blockedByGroup(const SceneObject& object);

    std::vector<HitArea> areas_;
    std::uint64_t structureSeen_ = ~0ull, layoutSeen_ = ~0ull;
    int screenW_ = -1, screenH_ = -1;
    std::map<int, Pointer> pointers_;
    std::map<int, bool> touchesDown_;
    Ref<SceneObject> selected_;
};

}  // namespace tw
