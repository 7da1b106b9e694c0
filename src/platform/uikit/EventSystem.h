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
// Automation (ClickObject, PressObject, ReleaseObject, DragObject, LongPressObject) presses an
// object by its on-screen centre, found through every scale, rotation and canvas scale on the way,
// as a finger would: it posts touches of AutomationFinger to Input, the window's path, one step a
// frame, so the game sees them from the next frame on exactly as real touches. It refuses, with an
// error naming the object, one that is inactive, has no area on screen, is hidden by a CanvasGroup,
// lies off screen, is masked out at its centre or is covered there by another raycast target (the
// error names what covers it). Gestures asked for while one runs follow it in order; each is
// checked when asked for.
//
// A pointer held still for LongPressSeconds gives a long press to the nearest LongPressHandler;
// when one took it, the release is no click.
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
    static constexpr double LongPressSeconds = 0.5;
    static constexpr int AutomationFinger = 0;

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

    // Automation. Each throws std::invalid_argument naming the object when it cannot be pressed.
    // Down and up at the object's centre, in two frames.
    void ClickObject(SceneObject& object);
    // The finger down at the object's centre, held until ReleaseObject.
    void PressObject(SceneObject& object);
    // Lifts the automation finger where it is (nothing when it is up).
    void ReleaseObject();
    // Down at the centre, moved by `by` screen pixels in `frames` equal steps (one a frame), then up.
    void DragObject(SceneObject& object, Vec2 by, int frames);
    // Down at the centre, held `seconds` (at least one frame), then up.
    void LongPressObject(SceneObject& object, double seconds = LongPressSeconds);
    // The screen point automation presses on the object, after the checks above.
    Vec2 ScreenPointOf(SceneObject& object, const char* gesture = "ScreenPointOf");
    // Whether automated gestures are still to be played or their touches still to be handled.
    bool automating() const;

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
        double downAt = 0;       // unscaled time of the press
        bool longPressed = false;  // a LongPressHandler took it
        bool longPressSeen = false;
    };
    // One automation step: touches to post once the automation finger has been down `holdFor`
    // seconds (0: at the next frame).
    struct GestureStep {
        std::vector<InputEvent> events;
        double holdFor = 0;
        int framesWaited = 0;
    };
    void queueGesture(std::vector<GestureStep> steps);
    void playGestures();
    void checkLongPresses();
    InputEvent touch(InputEvent::Kind kind, Vec2 at) const;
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
    std::vector<GestureStep> gestures_;  // front first
    bool automationDown_ = false;       // with the gestures queued, the finger ends down
    Vec2 automationAt_;                 // where the queued gestures leave the finger
    bool awaitingUpdate_ = false;       // touches were posted that no Update has handled yet
};

}  // namespace tw
