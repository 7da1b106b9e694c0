// The UI toolkit: layout of rectangles, the canvas scaler, hit-testing front to back, pointer
// dispatch, the widgets' input handling, the scroll view and mesh effects.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/uikit/RectMask.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/Widgets.h"
#include "support/UiFixture.h"

namespace tw {
namespace {

// Each row sets the five layout fields on a new child of one parent and compares the resulting
// rectangle in canvas units. The anchors pick a part of the parent, sizeDelta is added to the size
// of that part, and the pivot says which point of the element the anchored position places.
TEST(UiRect, LaysOutInsideItsParent) {
    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        UiRectArea expected;
    };
    // Parent: 200 x 100 at (100, 50).
    const Case cases[] = {
        {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {20, 10}, {{190, 95}, {210, 105}}},
        {"stretched full", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {{100, 50}, {300, 150}}},
        {"stretched with margins", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {{110, 55}, {290, 145}}},
        {"top-left pivot moved", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {30, 20}, {{105, 125}, {135, 145}}},
        {"half width stretch", {0, 0}, {0.5f, 1}, {0, 0}, {0, 0}, {0, 0}, {{100, 50}, {200, 150}}},
    };
    test::UiFixture ui;
    auto& parent = ui.element("parent", 100, 50, 200, 100);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& o = ui.engine.createObject(c.name, &parent);
        auto& r = o.addComponent<UiRect>();
        r.setAnchorMin(c.anchorMin);
        r.setAnchorMax(c.anchorMax);
        r.setPivot(c.pivot);
        r.setAnchoredPosition(c.anchored);
        r.setSizeDelta(c.sizeDelta);
        // Exact comparison works because the rows use whole numbers and halves, which float holds
        // exactly. A row with a value such as 0.1 may need a tolerance.
        EXPECT_EQ(r.canvasRect(), c.expected);
    }
}

// Effects and tweens move UI elements through their transform: the local position adds to the
// anchored place, children follow, and hits follow the moved element.
TEST(UiRect, TheLocalPositionMovesTheElementAndItsChildren) {
    test::UiFixture ui;
    auto& panel = ui.element("panel", 100, 50, 200, 100);
    auto& child = ui.element("child", 10, 10, 20, 20, &panel);
    // Asked before the move, so that the later hits would be wrong if positions worked out here
    // were still in use.
    EXPECT_EQ(ui.events->Raycast({115, 65}), &child);
    // The panel goes from (100, 50) to (130, 30) and the child from (110, 60) to (140, 40). The z
    // part of 5 leaves both rectangles alone.
    panel.localPosition = Vec3{30, -20, 5};
    EXPECT_EQ(panel.getComponent<UiRect>()->canvasRect(), (UiRectArea{{130, 30}, {330, 130}}));
    EXPECT_EQ(child.getComponent<UiRect>()->canvasRect(), (UiRectArea{{140, 40}, {160, 60}}));
    EXPECT_EQ(ui.events->Raycast({145, 45}), &child);
    // This point was inside the panel before the move, but the panel now starts at x = 130.
    EXPECT_EQ(ui.events->Raycast({105, 55}), nullptr);
}

TEST(Canvas, ScalerMapsScreenPixelsToCanvasUnits) {
    struct Case {
        int width, height;
        float match;
        float factor;
    };
    // The factors are ratios to 1280 x 720. Match 0 follows the width and match 1 the height; in
    // between the two are blended as powers: 2560 x 720 at 0.5 gives 2^0.5 * 1^0.5 = 1.41421,
    // where a plain average would give 1.5.
    const Case cases[] = {{1280, 720, 0, 1}, {2560, 1440, 0, 2}, {2560, 720, 0, 2}, {2560, 720, 1, 1}, {2560, 720, 0.5f, 1.41421f}};
    test::UiFixture ui;
    auto* scaler = ui.canvasObject->getComponent<CanvasScaler>();
    auto* canvas = ui.canvasObject->getComponent<Canvas>();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ui.engine.screen.width = c.width;
        ui.engine.screen.height = c.height;
        scaler->matchWidthOrHeight = c.match;
        // The canvas is asked again after each change of screen size or match, with no frame
        // stepped in between, so the factor has to follow at once.
        EXPECT_NEAR(canvas->scaleFactor(), c.factor, 1e-4);
    }
    ui.engine.screen.width = 2560;
    ui.engine.screen.height = 1440;
    scaler->matchWidthOrHeight = 0;
    auto& button = ui.element("b", 100, 100, 50, 50);
    EXPECT_EQ(ui.events->Raycast({250, 250}), &button);  // screen (250, 250) is canvas (125, 125)
    // Screen (120, 120) is canvas (60, 60), outside the button. A raycast that skipped the
    // division by 2 would hit it.
    EXPECT_EQ(ui.events->Raycast({120, 120}), nullptr);
}

// An image that turns down part of its rectangle, so that a raycast has to go on to whatever lies
// behind it.
struct HalfHit : Image {
    // Only the left half of the rectangle takes hits.
    bool IsRaycastLocationValid(Vec2 p) const override {
        // The point is compared with the canvas rectangle, so it has to be in canvas units. The
        // middle itself counts as outside.
        auto r = sceneObject().getComponent<UiRect>()->canvasRect();
        return p.x < (r.min.x + r.max.x) / 2;
    }
};

// Front covers 50..150 and overlaps back, its earlier sibling, which covers 0..400. The test then
// takes front out of the running in one way after another and expects back to be hit in its place.
TEST(EventSystem, HitsTheFrontMostValidTarget) {
    test::UiFixture ui;
    auto& back = ui.element("back", 0, 0, 400, 400);
    auto& front = ui.element("front", 50, 50, 100, 100);
    auto& child = ui.element("child", 10, 10, 20, 20, &back);  // a child is drawn after its parent
    EXPECT_EQ(ui.events->Raycast({60, 60}), &front);
    EXPECT_EQ(ui.events->Raycast({15, 15}), &child);
    EXPECT_EQ(ui.events->Raycast({300, 300}), &back);
    EXPECT_EQ(ui.events->Raycast({500, 500}), nullptr);

    front.getComponent<Image>()->raycastTarget = false;
    EXPECT_EQ(ui.events->Raycast({60, 60}), &back);
    front.getComponent<Image>()->raycastTarget = true;

    // The flag is set on a group and not on the image, whose own raycastTarget is true again by
    // now. The group has to be switched back afterwards, as the last check expects front to be
    // hit.
    auto& group = front.addComponent<CanvasGroup>();
    group.blocksRaycasts = false;
    EXPECT_EQ(ui.events->Raycast({60, 60}), &back);
    group.blocksRaycasts = true;

    // Built by hand because ui.element would add a plain Image. With anchors and pivot at zero the
    // anchored position is the bottom-left corner, so the rectangle is 200..300 and its middle x =
    // 250.
    auto& half = ui.engine.createObject("half", ui.canvasObject);
    auto& r = half.addComponent<UiRect>();
    r.setAnchorMin({0, 0});
    r.setAnchorMax({0, 0});
    r.setPivot({0, 0});
    r.setAnchoredPosition({200, 200});
    r.setSizeDelta({100, 100});
    half.addComponent<HalfHit>();
    EXPECT_EQ(ui.events->Raycast({220, 250}), &half);
    EXPECT_EQ(ui.events->Raycast({280, 250}), &back);

    // A canvas with a higher sorting order lies in front of the first.
    auto& overlay = ui.engine.createObject("Overlay");
    overlay.addComponent<Canvas>().sortingOrder = 5;
    auto& cover = ui.element("cover", 0, 0, 100, 100, &overlay);
    EXPECT_EQ(ui.events->Raycast({60, 60}), &cover);
    // Switching off the canvas object must take its child out of hit-testing too, which uncovers
    // front in the first canvas.
    overlay.setActive(false);
    EXPECT_EQ(ui.events->Raycast({60, 60}), &front);
}

// Writes down the name of each pointer callback as it arrives, so a test can compare the whole
// sequence, including callbacks that should not have come.
struct Recorder : SceneComponent, PointerDownHandler, PointerUpHandler, PointerClickHandler, BeginDragHandler, DragHandler,
                  EndDragHandler {
    std::vector<std::string> seen;
    void OnPointerDown(PointerEventData&) override { seen.push_back("down"); }
    void OnPointerUp(PointerEventData&) override { seen.push_back("up"); }
    void OnPointerClick(PointerEventData&) override { seen.push_back("click"); }
    void OnBeginDrag(PointerEventData&) override { seen.push_back("begin"); }
    void OnDrag(PointerEventData&) override { seen.push_back("drag"); }
    void OnEndDrag(PointerEventData&) override { seen.push_back("end"); }
};

// The presses land on the label, which has an image but no handler, so the events have to climb to
// the recorder on its parent panel. Three gestures follow: a click, a drag, and a press released
// elsewhere. The record is cleared between them.
TEST(EventSystem, DispatchesToTheNearestHandlingAncestor) {
    test::UiFixture ui;
    auto& panel = ui.element("panel", 0, 0, 300, 300);
    auto& rec = panel.addComponent<Recorder>();
    auto& label = ui.element("label", 10, 10, 50, 50, &panel);  // no handler of its own
    (void)label;
    ui.events->Click(0, {20, 20});
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"down", "up", "click"}));

    rec.seen.clear();
    ui.events->PointerDown(0, {20, 20});
    ui.events->PointerMove(0, {25, 20});  // under the drag threshold
    // The pointer is now 40 pixels from the press. Crossing the threshold gives "begin" and, from
    // the same move, the first "drag".
    ui.events->PointerMove(0, {60, 20});
    ui.events->PointerMove(0, {80, 20});
    ui.events->PointerUp(0, {80, 20});
    // The release comes before the end of the drag, and no click follows even though the pointer
    // is still over the panel.
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"down", "begin", "drag", "drag", "up", "end"}));

    rec.seen.clear();
    auto& elsewhere = ui.element("elsewhere", 400, 0, 50, 50);
    (void)elsewhere;
    ui.events->PointerDown(0, {20, 20});
    ui.events->PointerUp(0, {420, 20});  // released over another object: no click
    EXPECT_EQ(rec.seen, (std::vector<std::string>{"down", "up"}));
    EXPECT_TRUE(ui.events->IsPointerOverGameObject() == false);  // the pointer is gone after release
    // Pointer 7 was never pressed: moving over an object is enough to count as being over it, and
    // each pointer is asked about by its own id.
    ui.events->PointerMove(7, {20, 20});
    EXPECT_TRUE(ui.events->IsPointerOverGameObject(7));
}

// Covers the path from the engine's input to the event system, where the other tests call the
// pointer methods directly. Each phase of the touch is injected and followed by one step, so that
// it is handled in a frame of its own.
TEST(EventSystem, EngineTouchesDriveThePointers) {
    test::UiFixture ui;
    auto& b = ui.element("button", 0, 0, 100, 100);
    int clicks = 0;
    b.addComponent<Button>().onClick.AddListener([&] { ++clicks; });
    ui.engine.step(0.02);
    ui.engine.input.injectTouches({{1, 20, 20, Touch::Phase::Began}});
    ui.engine.step(0.02);
    // A move of (2, 1) pixels is too short to start a drag, so the touch still ends as a click.
    ui.engine.input.injectTouches({{1, 22, 21, Touch::Phase::Moved}});
    ui.engine.step(0.02);
    ui.engine.input.injectTouches({{1, 22, 21, Touch::Phase::Ended}});
    ui.engine.step(0.02);
    // A further frame without touches must not repeat the click.
    ui.engine.input.injectTouches({});
    ui.engine.step(0.02);
    EXPECT_EQ(clicks, 1);
}

TEST(EventSystem, ListenerErrorsAreLoggedAndTheNextEventIsHandled) {
    test::UiFixture ui;
    auto& b = ui.element("button", 0, 0, 100, 100);
    auto& button = b.addComponent<Button>();
    int calls = 0;
    // The counter goes up before the throw, so the failed call is counted too and the second click
    // is the one that returns normally.
    button.onClick.AddListener([&] {
        if (++calls == 1) throw std::runtime_error("listener failed");
    });
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    ui.events->Click(0, {10, 10});
    ui.events->Click(0, {10, 10});
    EXPECT_EQ(calls, 2);
    // Two clicks but one error, as only the first call throws. The message names the object that
    // was clicked and carries the text of the exception.
    EXPECT_EQ(errors, std::vector<std::string>{"UI event on button: listener failed"});
}

// Takes the widgets one after another in a single scene. They are placed apart from each other, so
// a click meant for one does not reach the next, and each listener records just its own widget's
// events.
TEST(Widgets, RespondToPointerInput) {
    test::UiFixture ui;
    auto& t = ui.element("toggle", 0, 0, 50, 50);
    auto& toggle = t.addComponent<Toggle>();
    std::vector<bool> toggles;
    toggle.onValueChanged.AddListener([&](bool on) { toggles.push_back(on); });
    ui.events->Click(0, {10, 10});
    ui.events->Click(0, {10, 10});
    EXPECT_EQ(toggles, (std::vector<bool>{true, false}));

    // The slider spans x 100..300 for values 0..10. The press at 150 gives 0.25 * 10 = 2.5, stored
    // as 3 because of wholeNumbers; 200 gives 5; 400 would give 15 and is held at 10. The press
    // itself already sets a value, without waiting for a drag.
    auto& s = ui.element("slider", 100, 0, 200, 20);
    auto& slider = s.addComponent<Slider>();
    slider.minValue = 0;
    slider.maxValue = 10;
    slider.wholeNumbers = true;
    std::vector<float> values;
    slider.onValueChanged.AddListener([&](float v) { values.push_back(v); });
    ui.events->PointerDown(0, {150, 10});  // a quarter of the way
    ui.events->PointerMove(0, {200, 10});
    ui.events->PointerMove(0, {400, 10});  // past the end: clamped
    ui.events->PointerUp(0, {400, 10});
    EXPECT_EQ(values, (std::vector<float>{3, 5, 10}));  // 2.5 rounds half away from zero
    slider.setValue(10);
    EXPECT_EQ(values.size(), 3u);  // no change, no event

    auto& f = ui.element("field", 0, 100, 200, 30);
    auto& field = f.addComponent<InputField>();
    std::vector<std::string> texts, ends;
    field.onValueChanged.AddListener([&](const std::string& v) { texts.push_back(v); });
    field.onEndEdit.AddListener([&](const std::string& v) { ends.push_back(v); });
    // Typing before the click must leave no trace: the first recorded text below is "ab".
    field.Type("ignored while not focused");
    ui.events->Click(0, {10, 110});
    EXPECT_TRUE(field.isFocused());
    field.Type("ab");
    field.Type("c");
    ui.events->Click(0, {900, 600});  // clicking elsewhere ends the editing
    // The listener gets the whole text after each change, not the piece just typed, and the end of
    // editing reports the final text once.
    EXPECT_EQ(texts, (std::vector<std::string>{"ab", "abc"}));
    EXPECT_EQ(ends, std::vector<std::string>{"abc"});

    auto& d = ui.element("dropdown", 0, 200, 100, 30);
    auto& dropdown = d.addComponent<Dropdown>();
    dropdown.options = {"a", "b", "c"};
    std::vector<int> picks;
    dropdown.onValueChanged.AddListener([&](int i) { picks.push_back(i); });
    ui.events->Click(0, {10, 210});
    EXPECT_TRUE(dropdown.expanded());
    // Picking an option from code raises the event as a pick by the user would. Index 9 is then
    // held to the last option, 2, which is already chosen, so no second event comes.
    dropdown.Select(2);
    dropdown.setValue(9);  // clamped to the last option: no change
    EXPECT_EQ(picks, std::vector<int>{2});
    EXPECT_FALSE(dropdown.expanded());

    // The toggle answered the same click at the start of the test; the count staying at 2 shows
    // that the flag alone silences it.
    toggle.interactable = false;
    ui.events->Click(0, {10, 10});
    EXPECT_EQ(toggles.size(), 2u);
}

// The content is 400 high in a view of 100, so its y can run from -300, showing the top
// (normalized 1), to 0, showing the bottom (normalized 0). The test drags it to the end of that
// range, places it by its normalized position, then lets it glide.
TEST(ScrollRect, DragsClampsAndGlides) {
    test::UiFixture ui;
    auto& view = ui.element("view", 0, 0, 100, 100);
    auto& content = ui.element("content", 0, 0, 100, 400, &view);
    auto* contentRect = content.getComponent<UiRect>();
    contentRect->setAnchoredPosition({0, -300});  // showing the top of the content
    auto& scroll = view.addComponent<ScrollRect>();
    scroll.content = Ref<UiRect>(contentRect);
    scroll.horizontal = false;
    std::vector<Vec2> positions;
    scroll.onValueChanged.AddListener([&](Vec2 p) { positions.push_back(p); });
    EXPECT_NEAR(scroll.normalizedPosition().y, 1, 1e-5);

    ui.engine.step(0.02);
    ui.events->PointerDown(0, {50, 50});
    ui.events->PointerMove(0, {50, 70});   // past the threshold: the drag starts here
    // Movement counts from where the drag started, y = 70, and not from the press at 50: 150 - 70
    // = 80 takes the content from -300 to -220. Its x stays 0 because horizontal is off.
    ui.events->PointerMove(0, {80, 150});  // horizontal movement is ignored
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -220}));
    ui.events->PointerMove(0, {50, 1000});  // clamped: the content's bottom reaches the view's
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, 0}));
    EXPECT_NEAR(scroll.normalizedPosition().y, 0, 1e-5);
    ui.events->PointerUp(0, {50, 1000});

    // Half of the 300-unit range: -300 * 0.5 = -150.
    scroll.setNormalizedPosition({0, 0.5f});
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -150}));
    // Set after the release and the jump, so the glide starts from this speed and not from one the
    // drag may have left behind.
    scroll.setVelocity({0, -500});
    // Ten steps of 0.02 make 0.2 seconds, so 500 units a second would cover at most 100. The
    // checks ask for the direction, the limit and a falling speed but leave the exact slowdown
    // open.
    for (int i = 0; i < 10; ++i) ui.engine.step(0.02);
    float y = contentRect->anchoredPosition().y;
    EXPECT_LT(y, -150);
    EXPECT_GE(y, -300);
    EXPECT_LT(std::abs(scroll.velocity().y), 500);
    scroll.StopMovement();
    ui.engine.step(0.02);
    // Exact equality is meant: after StopMovement a frame must not move the content even slightly.
    EXPECT_EQ(contentRect->anchoredPosition().y, y);
    EXPECT_FALSE(positions.empty());
}

// A list of rows inside a scroll view: rows scrolled out of the viewport are not hit, the
// background behind them is.
struct ScrollList {
    test::UiFixture ui;
    // These pointers refer to objects that live in the fixture's engine, so they must not be used
    // once the list is gone.
    SceneObject* back = nullptr;
    SceneObject* view = nullptr;
    ScrollRect* scroll = nullptr;
    std::vector<SceneObject*> rows;
    // Builds the same picture in two ways: with a separate viewport child, or with the scroll
    // view's own rectangle doing the clipping. The same expectations then hold for both.
    explicit ScrollList(bool separateViewport) {
        // Covers the whole canvas and is made first, so it lies behind the view and catches each
        // hit that the clip keeps from a row.
        back = &ui.element("back", 0, 0, 1280, 720);
        view = &ui.element("view", 100, 100, 200, 100);  // canvas y 100..200
        SceneObject* viewport = view;
        // It has the same size and place as the view. The last argument, false, makes an element
        // without an image of its own.
        if (separateViewport) viewport = &ui.element("viewport", 0, 0, 200, 100, view, false);
        // Content y 0..400 of the viewport, moved down by 300: its top 100 units show.
        auto& content = ui.element("content", 0, -300, 200, 400, viewport, false);
        for (int i = 0; i < 8; ++i) {  // row i spans content y 350 - 50 i .. 400 - 50 i
            // On the canvas, row i spans y 150 - 50 i .. 200 - 50 i: rows 0 and 1 fill the
            // viewport at 100..200, row 2 lies at 50..100 and row 3 at 0..50.
            rows.push_back(&ui.element("row" + std::to_string(i), 0, 350 - 50.0f * i, 200, 50, &content));
            rows.back()->addComponent<Button>();
        }
        scroll = &view->addComponent<ScrollRect>();
        scroll->content = Ref<UiRect>(content.getComponent<UiRect>());
        if (separateViewport) scroll->viewport = Ref<UiRect>(viewport->getComponent<UiRect>());
    }
};

TEST(EventSystem, ScrollViewportClipsHitsOnItsContent) {
    for (bool separateViewport : {false, true}) {
        SCOPED_TRACE(separateViewport ? "viewport child" : "own rectangle");
        ScrollList list(separateViewport);
        auto& ui = list.ui;
        EXPECT_EQ(ui.events->Raycast({150, 175}), list.rows[0]);
        EXPECT_EQ(ui.events->Raycast({150, 125}), list.rows[1]);
        EXPECT_EQ(ui.events->Raycast({150, 75}), list.back);  // row 2 lies below the viewport
        EXPECT_EQ(ui.events->Raycast({150, 10}), list.back);
        int clicks = 0;
        // The listener stays attached for the rest of the pass, so the count of 1 at the end also
        // covers the clicks and changes in between.
        list.rows[2]->getComponent<Button>()->onClick.AddListener([&] { ++clicks; });
        ui.events->Click(0, {150, 75});
        EXPECT_EQ(clicks, 0);
        // The clip a renderer draws with is the one hits honour.
        EXPECT_EQ(effectiveClipRect(*list.rows[2]), (UiRectArea{{100, 100}, {300, 200}}));
        // The scroll view clips its content but not itself, and nothing above it clips, so there
        // is no clip rectangle at all.
        EXPECT_EQ(effectiveClipRect(*list.view), std::nullopt);

        // A disabled scroll view, or one without content, clips nothing; setting them again clips.
        list.scroll->setEnabled(false);
        // Row 3 was there all along at canvas y 0..50; without the clip it lies in front of the
        // background.
        EXPECT_EQ(ui.events->Raycast({150, 10}), list.rows[3]);
        list.scroll->setEnabled(true);
        EXPECT_EQ(ui.events->Raycast({150, 10}), list.back);
        // A copy is kept because the field is about to be emptied and has to be restored.
        Ref<UiRect> content = list.scroll->content;
        list.scroll->content = {};
        EXPECT_EQ(ui.events->Raycast({150, 10}), list.rows[3]);
        list.scroll->content = content;
        EXPECT_EQ(ui.events->Raycast({150, 10}), list.back);

        // Scrolled into view (content moved up by 100), the row takes the click.
        list.scroll->setNormalizedPosition({0, 2.0f / 3});
        // Two thirds of the range is -300 * 2/3 = -200, which lifts row 2 from 50..100 to
        // 150..200, under the pointer.
        ui.events->Click(0, {150, 175});
        EXPECT_EQ(clicks, 1);
    }
}

TEST(EventSystem, RectMasksClipTheirSubtreeToTheOverlap) {
    test::UiFixture ui;
    auto& popup = ui.element("popup", 100, 100, 300, 300, nullptr, false);  // canvas 100..400
    auto& panel = ui.element("panel", 100, -50, 300, 300, &popup, false);   // canvas x 200..500, y 50..350
    auto& item = ui.element("item", 0, 0, 300, 300, &panel);
    // The item reaches past the popup here and is still hit: being a child does not clip by
    // itself, only a mask does.
    EXPECT_EQ(ui.events->Raycast({450, 75}), &item);
    EXPECT_EQ(effectiveClipRect(item), std::nullopt);
    auto& outer = popup.addComponent<RectMask>();
    panel.addComponent<RectMask>();
    // The two masks combine to their overlap: x from the panel's 200 to the popup's 400, y from
    // the popup's 100 to the panel's 350.
    EXPECT_EQ(effectiveClipRect(item), (UiRectArea{{200, 100}, {400, 350}}));
    struct Case {
        Vec2 at;
        bool hit;
    };
    // The three misses lie inside the item but outside the popup: past its corner, below it and to
    // its right. The last point is one unit inside the far corner of the overlap.
    for (const auto& c : {Case{{450, 75}, false}, Case{{250, 75}, false}, Case{{450, 200}, false}, Case{{250, 200}, true},
                          Case{{399, 349}, true}}) {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.y);
        EXPECT_EQ(ui.events->Raycast(c.at), c.hit ? &item : nullptr);
    }
    // With the popup's mask off, the panel's own rectangle is the clip, so (450, 200) is hit
    // again.
    outer.setEnabled(false);
    EXPECT_EQ(ui.events->Raycast({450, 200}), &item);
    EXPECT_EQ(effectiveClipRect(item), (UiRectArea{{200, 50}, {500, 350}}));
}

TEST(EventSystem, HitAreasFollowTheChainOfScalesAndRotations) {
    test::UiFixture ui;
    // A pop-up at (100, 100), pivot at its bottom-left corner, scaled by 2: its child at (10, 10),
    // 20 units wide, covers canvas 120..160.
    auto& popup = ui.element("popup", 100, 100, 200, 200, nullptr, false);
    // The inner element starts at the popup's corner, so both scale and turn about canvas (100,
    // 100). Neither has an image, which is why the outside points expect no hit at all although
    // some lie within the popup.
    auto& inner = ui.element("inner", 0, 0, 100, 100, &popup, false);
    auto& child = ui.element("child", 10, 10, 20, 20, &inner);
    EXPECT_EQ(ui.events->Raycast({115, 115}), &child);  // builds the hit areas before the scale
    popup.localScale = {2, 2, 1};
    struct Case {
        const char* name;
        Vec3 popupScale, innerScale;
        float innerTurn;  // degrees about z
        Vec2 inside, outside;
    };
    // The child's 10..30 is multiplied by the scales and measured from 100. With 2 * 1.5 = 3 it
    // covers 130..190, and with 2 * 0.5 = 1 it covers 110..130. Mirrored, x becomes 70..90. In the
    // last row 20..60 turns a quarter, which gives x 40..80 and y 120..160.
    const Case cases[] = {
        {"parent scaled x2", {2, 2, 1}, {1, 1, 1}, 0, {150, 150}, {115, 115}},
        {"scales multiply down the chain", {2, 2, 1}, {1.5f, 1.5f, 1}, 0, {185, 185}, {125, 125}},
        {"scales cancel", {2, 2, 1}, {0.5f, 0.5f, 1}, 0, {125, 125}, {135, 135}},
        {"mirrored", {-1, 1, 1}, {1, 1, 1}, 0, {75, 115}, {115, 115}},
        // Turned a quarter about the inner pivot (the pop-up's corner): x goes to y.
        {"parent turned", {2, 2, 1}, {1, 1, 1}, 90, {50, 150}, {150, 150}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both scales and the rotation are written for each row, so nothing carries over from the
        // row before.
        popup.localScale = c.popupScale;
        inner.localScale = c.innerScale;
        inner.localRotation = Quat::fromEuler({0, 0, c.innerTurn});
        EXPECT_EQ(ui.events->Raycast(c.inside), &child);
        EXPECT_EQ(ui.events->Raycast(c.outside), nullptr);
    }
    popup.localScale = {0, 0, 1};  // a pop-up scaled to nothing takes no hits
    // The point asked for is the pivot, the one spot to which the popup has shrunk.
    EXPECT_EQ(ui.events->Raycast({100, 100}), nullptr);
}

TEST(EventSystem, RotatedElementsAreHitInsideTheirQuad) {
    test::UiFixture ui;
    // A 100 x 100 square centred at (400, 400), turned 45 degrees: a diamond reaching 70.7 out.
    auto& square = ui.element("square", 350, 350, 100, 100);
    auto* rect = square.getComponent<UiRect>();
    // The pivot moves to the middle and the anchored position with it, so the square stays at
    // 350..450. The rotation then turns it about its centre and not about its corner.
    rect->setPivot({0.5f, 0.5f});
    rect->setAnchoredPosition({400, 400});
    square.localRotation = Quat::fromEuler({0, 0, 45});
    struct Case {
        Vec2 at;
        bool hit;
    };
    // A point is inside when its distances from the centre in x and y add up to at most 70.7.
    // (400, 465) is a hit though it lies outside the unturned square, and (460, 460) is a miss
    // though it lies inside the box around the diamond, so neither shortcut passes.
    for (const auto& c : {Case{{400, 400}, true}, Case{{400, 465}, true}, Case{{465, 400}, true}, Case{{460, 460}, false},
                          Case{{345, 345}, false}, Case{{400, 475}, false}}) {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.y);
        EXPECT_EQ(ui.events->Raycast(c.at), c.hit ? &square : nullptr);
    }
    auto corners = rect->canvasCorners();
    const float r = 50 * std::sqrt(2.0f);
    // The order of the corners is that of the unturned square: bottom-left, top-left, top-right,
    // bottom-right. Turned by 45 degrees, the bottom-left one ends up straight below the centre.
    const Vec2 expected[] = {{400, 400 - r}, {400 - r, 400}, {400, 400 + r}, {400 + r, 400}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(corners[static_cast<std::size_t>(i)].x, expected[i].x, 1e-3);
        EXPECT_NEAR(corners[static_cast<std::size_t>(i)].y, expected[i].y, 1e-3);
    }
}

TEST(ScrollRect, DragsFollowThePointerInsideAScaledParent) {
    test::UiFixture ui;
    auto& popup = ui.element("popup", 100, 100, 200, 200, nullptr, false);
    popup.localScale = {2, 2, 1};
    auto& view = ui.element("view", 0, 0, 100, 100, &popup);  // canvas 100..300
    auto& content = ui.element("content", 0, -300, 100, 400, &view);
    auto* contentRect = content.getComponent<UiRect>();
    auto& scroll = view.addComponent<ScrollRect>();
    scroll.content = Ref<UiRect>(contentRect);
    scroll.horizontal = false;
    EXPECT_NEAR(scroll.normalizedPosition().y, 1, 1e-5);
    ui.engine.step(0.02);
    ui.events->PointerDown(0, {150, 150});
    ui.events->PointerMove(0, {150, 170});  // the drag starts here
    ui.events->PointerMove(0, {150, 230});  // 60 pixels up: 30 units of the pop-up
    // Without the division by the popup's scale the content would have moved the full 60, to -240.
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -270}));
    ui.events->PointerMove(0, {150, 2000});  // clamped where the content's bottom meets the view's
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, 0}));
    ui.events->PointerUp(0, {150, 2000});
    scroll.setNormalizedPosition({0, 0.5f});
    // The normalized position works in the content's own units, so half is -150 here as it is
    // without a scale.
    EXPECT_EQ(contentRect->anchoredPosition(), (Vec2{0, -150}));
}

TEST(Graphic, MeshFollowsTheChainOfTransforms) {
    test::UiFixture ui;
    auto& popup = ui.element("popup", 100, 100, 200, 200, nullptr, false);
    auto& image = ui.element("image", 10, 10, 20, 20, &popup);
    popup.localScale = {2, 2, 1};
    // Vertices are stored in canvas units with the scales already applied: 100 + 2 * 10 = 120 for
    // the near corner and 100 + 2 * 30 = 160 for the far one. Vertex 0 is the minimum corner and
    // vertex 2 the maximum.
    const UiMesh& m = image.getComponent<Image>()->mesh();
    ASSERT_EQ(m.vertices.size(), 4u);
    EXPECT_EQ(m.vertices[0].position, (Vec2{120, 120}));
    EXPECT_EQ(m.vertices[2].position, (Vec2{160, 160}));
    EXPECT_EQ(image.getComponent<UiRect>()->canvasRect(), (UiRectArea{{120, 120}, {160, 160}}));
    // The canvas rectangle includes the scale while size() does not, so the two must not be mixed
    // in one calculation inside a scaled parent.
    EXPECT_EQ(image.getComponent<UiRect>()->size(), (Vec2{20, 20}));  // before any scale
}

TEST(Graphic, EffectsAddCopiesOfTheMesh) {
    test::UiFixture ui;
    auto& label = ui.element("label", 0, 0, 200, 30, nullptr, false);
    auto& text = label.addComponent<Text>();
    text.text = "hi you";
    EXPECT_EQ(text.mesh().vertices.size(), 5u * 4);  // the space draws nothing
    label.addComponent<Shadow>();
    // The shadow adds one copy to the original five quads. The mesh had already been asked for
    // once, so adding the component has to cause a new one.
    EXPECT_EQ(text.mesh().vertices.size(), 2u * 5 * 4);
    auto& image = ui.element("image", 0, 0, 10, 10);
    image.addComponent<Outline>();
    const UiMesh& m = image.getComponent<Image>()->mesh();
    // The outline adds four copies to the image's single quad, which makes five quads of 4
    // vertices and 6 indices each.
    EXPECT_EQ(m.vertices.size(), 5u * 4);
    EXPECT_EQ(m.indices.size(), 5u * 6);
    EXPECT_EQ(m.vertices.back().color, Color{});  // the original, drawn last, keeps its colour
}

}  // namespace
}  // namespace tw
