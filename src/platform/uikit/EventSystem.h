#pragma once
// EventSystem: routes pointer input to UI elements. A pointer (a touch, the mouse, or one injected
// by tests and automation scripts) is hit-tested against the raycast-target graphics of every
// canvas, front to back: later canvases (by sortingOrder, then hierarchy) and later elements in
// hierarchy order lie in front; an element needs its quad (its rectangle through the whole chain of
// parent placements, rotations and scales) to hold the point, the point to lie inside its clip
// rectangle (RectMask.h: masks and scroll viewports), its validity hook to agree, and no parent
// CanvasGroup that stops raycasts. Pointer down, up, click, begin drag, drag
// and end drag then go to the hit object or its nearest ancestor with a component handling them,
// and a wheel step to the scroll handler under the mouse.
//
// Each frame the event system walks the frame's input events (Input.h) in order: the left mouse
// button is pointer 0 (and after its release it stays there, hovering), each finger is the pointer
// of its id, and keys, text and the input method's composition go to the selected InputField while
// it is focused. Touches injected as a snapshot (Input::injectTouches) reach it by their phases.
// A script error in a handler is logged and the next event is handled normally.
//
// Hit areas are cached and rebuilt only when the scene's structure, the UI layout, a local scale or
// rotation, a mask or the screen changes, so one event costs a scan of the cached bounds.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/engine/Input.h"
#include "platform/engine/SceneComponent.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/PointerEvents.h"
#include "platform/uikit/UiRect.h"

namespace tw {

class InputField;

class EventSystem : public SceneComponent {
public:
    static EventSystem* current();
    static constexpr float DragThreshold = 10;  // pixels before a press becomes a drag

    void Awake() override;
    void OnDestroy() override;
    static constexpr int MousePointer = 0;
    // Feeds the frame's input (Input) to the pointer operations below and to the edited field.
    void Update() override;

    // Injected pointer input, in screen pixels.
    void PointerDown(int pointerId, Vec2 screen);
    void PointerMove(int pointerId, Vec2 screen);
    void PointerUp(int pointerId, Vec2 screen);
    // Down and up at one place.
    void Click(int pointerId, Vec2 screen);
    // Wheel steps at a screen point: to the nearest scroll handler of what lies there.
    void Scroll(Vec2 screen, Vec2 steps);

    // The front-most UI object under the point, or nullptr.
    SceneObject* Raycast(Vec2 screen);
    // Whether the pointer (any pointer for -1) was over a UI element at its last position.
    bool IsPointerOverGameObject(int pointerId = -1);
    SceneObject* currentSelectedGameObject() const { return selected_.get(); }
    void SetSelectedGameObject(SceneObject* object);

private:
    void handle(const InputEvent& event);
    InputField* editedField() const;
    // What one graphic's hit test needs besides its bounds, which are kept apart (bounds_) so that
    // the scan of every event reads only them.
    struct HitArea {
        Graphic* graphic;
        float scale;  // screen pixels per canvas unit
        // -1 when the quad is axis-aligned and its clipped bounds alone decide; otherwise the
        // index of its quad in quads_.
        int quad;
    };
    struct Quad {
        Affine2 canvasToLocal;
        UiRectArea localRect;
    };
    struct PendingContent;
    struct Run;
    struct Walk;
    // A mask's state when the hit areas were built.
    struct MaskSeen {
        SceneComponent* mask;
        bool running;
        const void* content;
        const void* viewport;
        bool operator==(const MaskSeen&) const = default;
    };
    struct Pointer {
        PointerEventData data;
        Ref<SceneObject> clickHandler;
        bool down = false;
    };
    void refreshHitAreas();
    void collect(SceneObject& o, Canvas* canvas, const UiSpace& parentSpace, bool parentIsUi, std::optional<UiRectArea> clip,
                 Walk& walk);
    static MaskSeen seenNow(SceneComponent& mask);
    bool masksChanged() const;
    static bool blockedByGroup(const SceneObject& object);

    std::vector<UiRectArea> bounds_;  // in screen pixels, clipped; one per hit area
    std::vector<HitArea> areas_;
    std::vector<Quad> quads_;  // of turned elements
    std::vector<MaskSeen> masks_;
    std::uint64_t structureSeen_ = ~0ull, layoutSeen_ = ~0ull, transformsSeen_ = ~0ull;
    int screenW_ = -1, screenH_ = -1;
    std::map<int, Pointer> pointers_;
    std::map<int, bool> touchesDown_;
    Ref<SceneObject> selected_;
};

}  // namespace tw
