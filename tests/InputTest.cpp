// Input: keys, mouse buttons, the wheel and touches as each frame reports them, from events posted
// between frames (the window's path, and the injection tests and bots use); the event system's walk
// of a frame's events (clicks, hovering, wheel steps on a scroll view, typing into the focused
// field), and the same from Lua.
#include <gtest/gtest.h>

#include <cmath>

#include "app/ExposedClasses.h"
#include "platform/binding/ScriptState.h"
#include "platform/uikit/ScrollRect.h"
#include "platform/uikit/Widgets.h"
#include "support/UiFixture.h"

namespace tw {
namespace {

// Drives an Input object and checks what it reports afterwards. Posted events wait in order, and a
// call to beginFrame, made directly or by an engine step, turns them into the state that the
// getters read until the next one. When a press, its release and another press of the same key or
// button are all waiting, the later press is held over to the next frame, so no press is lost. The
// tests from InputEvents on use an InputUi, whose engine step also passes the frame's input to the
// widgets; its listeners record clicks and edits for the tests to compare.
TEST(KeyCodes, NamesAndNumbersMeetTheirKeys) {
    struct Case { const char* name; int code; };
    // Letters carry their lower-case ASCII codes, so A is 97 and Z is 122, and the digit keys run
    // from 48 to 57. Keys without a character of their own, such as the arrows and modifiers, lie
    // above 255.
    const Case cases[] = {{"Escape", 27}, {"Return", 13}, {"Backspace", 8}, {"Space", 32}, {"A", 97}, {"Z", 122},
                          {"Alpha0", 48}, {"Alpha9", 57}, {"UpArrow", 273}, {"LeftArrow", 276}, {"Home", 278},
                          {"End", 279}, {"LeftShift", 304}, {"LeftControl", 306}, {"RightAlt", 307}, {"Delete", 127}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(keyCodeFromName(c.name)), c.code);
        // Both lookups have to agree on the same enum value, so a key reached by number is the one
        // reached by name.
        EXPECT_EQ(keyCodeFromNumber(c.code), keyCodeFromName(c.name));
    }
    // The inner catch checks the message and then rethrows. Without the rethrow the exception
    // would end there and the outer check would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                keyCodeFromName("Escpe");
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "unknown key name Escpe");
                throw;
            }
        },
        std::invalid_argument);
    // A number that belongs to no key is refused with the same exception type instead of being
    // cast into the enum.
    EXPECT_THROW(keyCodeFromNumber(1000), std::invalid_argument);
}

// What GetKey, GetKeyDown and GetKeyUp report, frame by frame, for keys pressed between frames.
TEST(InputKeys, DownAndUpHoldForExactlyTheFrameTheyHappenedIn) {
    // The three flags are the answers expected for Escape once the posted events have been taken
    // in; an empty posted string is a frame without new events.
    struct Frame { const char* posted; bool key, down, up; };
    struct Case { const char* name; std::vector<Frame> frames; };
    // Posted: d = down, u = up, before the frame begins.
    const Case cases[] = {
        {"a press shorter than a frame", {{"du", true, true, true}, {"", false, false, false}}},
        {"a key held over frames", {{"d", true, true, false}, {"", true, false, false}, {"u", false, false, true}, {"", false, false, false}}},
        {"auto-repeat is no new press", {{"d", true, true, false}, {"dd", true, false, false}, {"u", false, false, true}}},
        {"two presses in one frame are seen in two", {{"dudu", true, true, true}, {"", true, true, true}, {"", false, false, false}}},
        {"a release never pressed", {{"u", false, false, false}}},
    };
    // In the "dudu" case the first frame takes one press and its release and leaves the second
    // pair waiting, so the next frame reports down and up again. A key pressed and released within
    // a frame still counts as held for that frame, which is why "du" expects all three flags.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Input for each case keeps a key left down or an event still waiting from leaking
        // into the next one.
        Input input;
        int at = 0;
        for (const Frame& f : c.frames) {
            SCOPED_TRACE(at++);
            for (const char* p = f.posted; *p; ++p)
                *p == 'd' ? input.keyDown(KeyCode::Escape) : input.keyUp(KeyCode::Escape);
            // Nothing posted above is visible until this call, so the getters have to be read
            // after it.
            input.beginFrame();
            EXPECT_EQ(input.getKey(KeyCode::Escape), f.key);
            EXPECT_EQ(input.getKeyDown(KeyCode::Escape), f.down);
            EXPECT_EQ(input.getKeyUp(KeyCode::Escape), f.up);
            // Escape is the one key posted here, so the any-key answers must equal its own.
            EXPECT_EQ(input.anyKey(), f.key);
            EXPECT_EQ(input.anyKeyDown(), f.down);
            EXPECT_FALSE(input.getKeyDown(KeyCode::Return));
        }
    }
}

TEST(InputMouse, ButtonsPositionAndWheelPerFrame) {
    Input input;
    input.moveMouse({10, 20});
    // A button event brings its own position, which replaces the one from the earlier move: the
    // frame ends at (11, 21), not (10, 20).
    input.mouseButton(1, true, {11, 21});
    input.scroll({0, 1});
    // Wheel steps within a frame add up, here 1 + 2 = 3.
    input.scroll({0, 2});
    input.beginFrame();
    EXPECT_EQ(input.mousePosition(), (Vec2{11, 21}));
    EXPECT_TRUE(input.getMouseButtonDown(1));
    EXPECT_TRUE(input.getMouseButton(1));
    EXPECT_FALSE(input.getMouseButton(0));
    EXPECT_EQ(input.mouseScrollDelta(), (Vec2{0, 3}));
    EXPECT_TRUE(input.touches().empty()) << "only the left button is a touch";
    input.mouseButton(1, false, {12, 22});
    input.mouseButton(2, true, {12, 22});
    // Button 2 goes down and up between two frames, so the next frame reports both edges for it,
    // while button 1 reports its release alone.
    input.mouseButton(2, false, {12, 22});
    input.beginFrame();
    // The wheel sum covers one frame and drops back to zero when no new step was posted.
    EXPECT_EQ(input.mouseScrollDelta(), (Vec2{0, 0}));
    EXPECT_TRUE(input.getMouseButtonUp(1));
    // Button 1 was pressed in an earlier frame, so its release ends the hold at once, unlike a
    // press and release that share a frame.
    EXPECT_FALSE(input.getMouseButton(1));
    EXPECT_TRUE(input.getMouseButtonDown(2));
    EXPECT_TRUE(input.getMouseButtonUp(2));
    // Button numbers are range-checked on both sides: 3 is refused when read, and -1 is refused
    // when posted, before any frame begins.
    EXPECT_THROW(input.getMouseButton(3), std::out_of_range);
    EXPECT_THROW(input.mouseButton(-1, true, {}), std::out_of_range);
}

TEST(InputMouse, TheLeftButtonIsTouchZero) {
    using P = Touch::Phase;
    Input input;
    input.beginFrame();
    EXPECT_TRUE(input.touches().empty());
    struct Step { const char* what; P phase; float x, y; };
    // Each call begins a frame of its own, so events must be posted before it and two calls in a
    // row check two successive frames. The size assertion leaves the lambda before touches[0] is
    // read from an empty list.
    auto expect = [&](const Step& s) {
        SCOPED_TRACE(s.what);
        input.beginFrame();
        auto touches = input.touches();
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_EQ(touches[0].fingerId, 0);
        EXPECT_EQ(touches[0].phase, s.phase);
        EXPECT_EQ(touches[0].x, s.x);
        EXPECT_EQ(touches[0].y, s.y);
    };
    input.mouseButton(0, true, {10, 20});
    expect({"pressed", P::Began, 10, 20});
    // A touch without a new event stays in the list as Stationary at its last position.
    expect({"held still", P::Stationary, 10, 20});
    input.moveMouse({15, 25});
    expect({"dragged", P::Moved, 15, 25});
    expect({"held after the drag", P::Stationary, 15, 25});
    // The release comes at a new position, yet the touch reports Ended and not Moved, with the
    // release position.
    input.mouseButton(0, false, {16, 26});
    expect({"released", P::Ended, 16, 26});
    input.beginFrame();
    EXPECT_TRUE(input.touches().empty());
    input.moveMouse({40, 40});  // moving without a press reports nothing
    input.beginFrame();
    EXPECT_TRUE(input.touches().empty());
    // A click shorter than a frame: Began, then Ended in the next frame.
    input.mouseButton(0, true, {5, 5});
    input.mouseButton(0, false, {5, 5});
    expect({"clicked", P::Began, 5, 5});
    expect({"click ended", P::Ended, 5, 5});
    // Two such clicks: each one's Began and Ended are seen, in turn.
    for (int i = 0; i < 2; ++i) {
        input.mouseButton(0, true, {7, 7});
        input.mouseButton(0, false, {7, 7});
    }
    expect({"first click", P::Began, 7, 7});
    // The button shows its release in the same frame as its press, but a touch has one phase per
    // frame, so its Ended comes a frame later.
    EXPECT_TRUE(input.getMouseButtonDown(0) && input.getMouseButtonUp(0));
    expect({"first click ended", P::Ended, 7, 7});
    // The second press is held back while the first touch ends; if it were let in here, the button
    // would report down in a frame whose touch says Ended.
    EXPECT_FALSE(input.getMouseButtonDown(0));
    expect({"second click", P::Began, 7, 7});
    EXPECT_TRUE(input.getMouseButtonDown(0) && input.getMouseButtonUp(0));
    expect({"second click ended", P::Ended, 7, 7});
    input.beginFrame();
    EXPECT_TRUE(input.touches().empty());
}

TEST(InputTouch, FingersKeepTheirIdsAndPhases) {
    using P = Touch::Phase;
    // Builds the event by hand and posts it, as touches have no shorthand here like the one for
    // mouse buttons. Only x varies, which is enough to tell a move from a rest.
    auto touch = [](Input& input, InputEvent::Kind kind, int finger, float x) {
        InputEvent e;
        e.kind = kind;
        e.finger = finger;
        e.position = {x, 0};
        input.post(e);
    };
    using K = InputEvent::Kind;
    // Each inner list holds the finger ids and phases expected in one frame, in the order
    // touches() returns them.
    struct Case { bool multiTouch; std::vector<std::vector<std::pair<int, P>>> frames; };
    const Case cases[] = {
        {true, {{{0, P::Began}, {1, P::Began}}, {{0, P::Moved}, {1, P::Stationary}}, {{0, P::Ended}, {1, P::Stationary}}, {{1, P::Ended}}, {}}},
        {false, {{{0, P::Began}}, {{0, P::Moved}}, {{0, P::Ended}}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.multiTouch);
        Input input;
        // With multi-touch off, finger 1 goes down while finger 0 is held and does not appear in
        // any frame, not even after finger 0 has lifted.
        input.multiTouchEnabled = c.multiTouch;
        touch(input, K::TouchDown, 0, 1);
        touch(input, K::TouchDown, 1, 2);
        // Entry f runs after frame f has been checked, so it shapes frame f + 1. The move of
        // finger 0 from x 1 to 3 follows frame 0, for example, and is expected as Moved in frame 1
        // while finger 1 is Stationary.
        std::vector<std::function<void()>> between = {
            [&] { touch(input, K::TouchMove, 0, 3); },
            [&] { touch(input, K::TouchUp, 0, 3); },
            [&] { touch(input, K::TouchUp, 1, 2); },
            [] {},
            [] {},
        };
        for (std::size_t f = 0; f < c.frames.size(); ++f) {
            SCOPED_TRACE(f);
            input.beginFrame();
            auto touches = input.touches();
            // This has to stop the test on a mismatch, since the loop below indexes the expected
            // list by the actual size.
            ASSERT_EQ(touches.size(), c.frames[f].size());
            EXPECT_EQ(input.touchCount(), static_cast<int>(touches.size()));
            for (std::size_t i = 0; i < touches.size(); ++i) {
                EXPECT_EQ(touches[i].fingerId, c.frames[f][i].first);
                EXPECT_EQ(touches[i].phase, c.frames[f][i].second);
            }
            between[f]();
        }
    }
    // A tap shorter than a frame is seen Began, then Ended.
    Input input;
    // Both events are waiting when the frame begins. The release is kept for the following frame,
    // so a reader that polls once per frame sees both phases.
    touch(input, K::TouchDown, 3, 1);
    touch(input, K::TouchUp, 3, 1);
    input.beginFrame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touches()[0].phase, P::Began);
    input.beginFrame();
    ASSERT_EQ(input.touchCount(), 1);
    EXPECT_EQ(input.touches()[0].phase, P::Ended);
    input.beginFrame();
    EXPECT_EQ(input.touchCount(), 0);
}

// A UI with a button, a field (showing its text in a label) and a vertical list of 1000 units
// seen through a 200-unit viewport, driven by posted input as the window posts it.
struct InputUi {
    // The pointers below refer to objects made through this fixture. It is declared first, so it
    // is destroyed after the other members.
    test::UiFixture ui;
    Button* button;
    InputField* field;
    Text* label;
    ScrollRect* scroll;
    UiRect* rows;
    int clicks = 0;
    // The texts reported by onValueChanged and onEndEdit, in the order they arrived.
    std::vector<std::string> changes, ends;

    InputUi() {
        button = &ui.element("button", 10, 10, 100, 40).addComponent<Button>();
        // The listeners capture this, so an InputUi has to stay where it was built; a copy would
        // leave them writing to the first object.
        button->onClick.AddListener([this] { ++clicks; });
        auto& fieldObject = ui.element("field", 10, 60, 200, 40);
        field = &fieldObject.addComponent<InputField>();
        label = &ui.element("label", 0, 0, 200, 40, &fieldObject, false).addComponent<Text>();
        field->textComponent = Ref<Text>(label);
        field->onValueChanged.AddListener([this](const std::string& t) { changes.push_back(t); });
        field->onEndEdit.AddListener([this](const std::string& t) { ends.push_back(t); });
        auto& list = ui.element("list", 300, 100, 200, 200);
        scroll = &list.addComponent<ScrollRect>();
        scroll->horizontal = false;
        // The content spans -800 to 200 in the list's space, so its top meets the top of the
        // 200-unit viewport. Scrolling to the bottom raises its position from -800 to 0.
        auto& content = test::placeElement(ui.engine, "rows", list, 0, -800, 200, 1000);  // top edge at the viewport's
        rows = content.getComponent<UiRect>();
        scroll->content = Ref<UiRect>(rows);
        ui.element("row", 0, 950, 200, 50, &content);
        // A step of zero time lets the components start before a test posts anything, without
        // moving the clock.
        ui.engine.step(0);
    }
    Input& input() { return ui.engine.input; }
    void frame() { ui.engine.step(1.0 / 60); }
    // Posts the press and the release together and begins no frame, so the caller decides when the
    // click is taken in and can queue several.
    void click(Vec2 at) {
        input().mouseButton(0, true, at);
        input().mouseButton(0, false, at);
    }
    // Uses up one frame. The point lies inside the field, which covers x 10 to 210 and y 60 to
    // 100. A failed assertion returns from this helper alone, and the calling test carries on.
    void focusField() {
        click({50, 80});
        frame();
        ASSERT_TRUE(field->isFocused());
    }
};

TEST(InputEvents, SeveralClicksInOneFrameEachReachTheButtonOnce) {
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        InputUi t;
        for (int i = 0; i < n; ++i) t.click({50, 30});
        // Clicks queued together are spread over successive frames, so one step would not be
        // enough for three of them. The spare frames would also show a click that is counted
        // twice.
        for (int f = 0; f < 10; ++f) t.frame();
        EXPECT_EQ(t.clicks, n);
    }
}

TEST(InputEvents, TextTypedInOneFrameArrivesWholeInOrder) {
    InputUi t;
    t.focusField();
    t.input().typeText("ab");
    t.input().typeText("c");
    // The key is handled between the texts around it: "ab", then "abc", back to "ab", then "abé".
    // Handling keys before or after all of the text would give another result.
    t.input().pressKey(KeyCode::Backspace);
    t.input().typeText("é");
    t.frame();
    EXPECT_EQ(t.field->text(), "abé");
    // Each text event and the key report a change of their own, even though all four were taken in
    // during one frame.
    EXPECT_EQ(t.changes, (std::vector<std::string>{"ab", "abc", "ab", "abé"}));
    EXPECT_EQ(t.label->text, "abé");
    // Without the focus, keys and text reach no field.
    t.input().pressKey(KeyCode::Return);
    t.frame();
    EXPECT_EQ(t.ends, (std::vector<std::string>{"abé"}));
    EXPECT_FALSE(t.field->isFocused());
    t.input().typeText("x");
    t.frame();
    EXPECT_EQ(t.field->text(), "abé");
}

// Editing keys on the focused field: each case starts from its text with the caret at the end.
TEST(InputEvents, EditingKeysMoveTheCaretAndChangeTheText) {
    enum Mod { None, Shift, Ctrl };
    struct Press { KeyCode key; Mod mod; };
    // The caret is an offset in UTF-8 bytes, not characters. "日" takes three bytes, so the caret
    // after it is 3. "héllo" takes six, so two steps left from the end give 4, and Delete then
    // removes the second l.
    struct Case { const char* name; std::string start; std::vector<Press> keys; const char* typed; std::string text; int caret; std::string clipboard; };
    using KC = KeyCode;
    const Case cases[] = {
        {"backspace removes a whole character", "日本", {{KC::Backspace, None}}, "", "日", 3, ""},
        {"left then delete", "héllo", {{KC::LeftArrow, None}, {KC::LeftArrow, None}, {KC::Delete, None}}, "", "hélo", 4, ""},
        {"home then type", "world", {{KC::Home, None}}, "hi ", "hi world", 3, ""},
        {"delete at the end does nothing", "ab", {{KC::Delete, None}}, "", "ab", 2, ""},
        {"backspace at the start does nothing", "ab", {{KC::Home, None}, {KC::Backspace, None}}, "", "ab", 0, ""},
        {"shift-home selects, typing replaces", "abc", {{KC::LeftArrow, None}, {KC::Home, Shift}}, "X", "Xc", 1, ""},
        {"select all and copy", "copy me", {{KC::A, Ctrl}, {KC::C, Ctrl}}, "", "copy me", 7, "copy me"},
        {"shift-left and cut", "abcd", {{KC::LeftArrow, Shift}, {KC::LeftArrow, Shift}, {KC::X, Ctrl}}, "", "ab", 2, "cd"},
        {"cut, move and paste", "abcd", {{KC::LeftArrow, Shift}, {KC::X, Ctrl}, {KC::Home, None}, {KC::V, Ctrl}}, "", "dabc", 1, "d"},
        {"end after home", "abc", {{KC::Home, None}, {KC::End, None}}, "!", "abc!", 4, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputUi t;
        // The text is set before the click, because gaining the focus is what leaves the caret at
        // its end.
        t.field->setText(c.start);
        t.focusField();
        // The modifier is held around the one key and released again, so a plain key that follows
        // is not read as a shortcut. In the cut and paste case Shift-Left selects d, Ctrl-X leaves
        // "abc" with d on the clipboard, Home goes to 0, and Ctrl-V gives "dabc" with the caret at
        // 1.
        for (const Press& p : c.keys) {
            KeyCode mod = p.mod == Shift ? KC::LeftShift : KC::LeftControl;
            if (p.mod != None) t.input().keyDown(mod);
            t.input().pressKey(p.key);
            if (p.mod != None) t.input().keyUp(mod);
        }
        t.input().typeText(c.typed);
        for (int f = 0; f < 10; ++f) t.frame();  // a key pressed twice waits a frame
        EXPECT_EQ(t.field->text(), c.text);
        EXPECT_EQ(t.field->caretPosition(), c.caret);
        EXPECT_EQ(t.input().clipboard(), c.clipboard);
    }
}

TEST(InputEvents, PastedLinesBecomeOneLine) {
    InputUi t;
    t.focusField();
    // The carriage return and line feed together become a single space, not two.
    t.input().setClipboard("user\r\nname");
    // The right Control key works for shortcuts just as the left one does in the editing cases.
    t.input().keyDown(KeyCode::RightControl);
    t.input().pressKey(KeyCode::V);
    t.frame();
    EXPECT_EQ(t.field->text(), "user name");
}

TEST(InputEvents, TheCompositionShowsAtTheCaretUntilCommitted) {
    InputUi t;
    t.field->setText("名前:");
    t.focusField();
    // Drops whatever setting the text and focusing may have reported, so the list holds just what
    // the composition and its commit cause.
    t.changes.clear();
    t.input().compose("に");
    t.frame();
    // A new composition replaces the previous one whole; it is not appended to it.
    t.input().compose("にほん");
    t.frame();
    EXPECT_EQ(t.field->compositionString(), "にほん");
    // The label shows the text with the composition inserted, while text() and the change listener
    // know nothing of it until the commit.
    EXPECT_EQ(t.label->text, "名前:にほん");
    EXPECT_EQ(t.field->text(), "名前:");
    EXPECT_TRUE(t.changes.empty());
    t.input().compose("");
    // The committed text comes as ordinary typing after the composition is withdrawn. Both fall in
    // one frame, and a single change is reported.
    t.input().typeText("日本");
    t.frame();
    EXPECT_EQ(t.field->compositionString(), "");
    EXPECT_EQ(t.field->text(), "名前:日本");
    EXPECT_EQ(t.label->text, "名前:日本");
    EXPECT_EQ(t.changes, (std::vector<std::string>{"名前:日本"}));
}

TEST(InputEvents, AWheelStepScrollsTheListUnderThePointer) {
    struct Case { const char* name; Vec2 at; bool inertia; float steps; float moved; };
    // Content starts at its top; a step down (negative) moves it up by scrollSensitivity (20).
    const Case cases[] = {
        {"one step, no inertia", {400, 200}, false, -1, 20},
        {"three steps, no inertia", {400, 200}, false, -3, 60},
        {"up at the top is clamped", {400, 200}, false, 2, 0},
        {"beside the list", {250, 200}, false, -1, 0},
        {"one step gliding", {400, 200}, true, -1, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputUi t;
        t.scroll->inertia = c.inertia;
        float start = t.rows->anchoredPosition().y;
        t.input().moveMouse(c.at);
        t.input().scroll({0, c.steps});
        // 240 frames are four seconds, long enough for a glide to die down. Without inertia the
        // whole distance is covered at once, and the remaining frames check that it stays there.
        for (int f = 0; f < 240; ++f) t.frame();
        float moved = t.rows->anchoredPosition().y - start;
        // A glide stops below 1 unit a second: it falls short of the whole step by less than a unit.
        EXPECT_NEAR(moved, c.moved, c.inertia ? 1.0f : 0.001f);
        EXPECT_EQ(t.input().mouseScrollDelta(), (Vec2{0, 0}));
    }
    // Many steps stop at the bottom: 800 units of travel.
    InputUi t;
    t.scroll->inertia = false;
    t.input().moveMouse({400, 200});
    // A hundred steps of 20 ask for 2000 units, but content of 1000 in a viewport of 200 can
    // travel only 800, so the position stops at 0. With inertia off, one frame is enough.
    for (int i = 0; i < 100; ++i) t.input().scroll({0, -1});
    t.frame();
    EXPECT_FLOAT_EQ(t.rows->anchoredPosition().y, 0);
}

TEST(InputEvents, AHoveringMouseIsOverTheUi) {
    InputUi t;
    // Before the mouse has been reported anywhere, it is over nothing.
    EXPECT_FALSE(t.ui.events->IsPointerOverGameObject());
    t.input().moveMouse({50, 30});
    t.frame();
    EXPECT_TRUE(t.ui.events->IsPointerOverGameObject());
    // Asking without an argument and asking for the mouse pointer by its id give the same answer
    // for a hovering mouse.
    EXPECT_TRUE(t.ui.events->IsPointerOverGameObject(EventSystem::MousePointer));
    t.click({50, 30});
    t.frame();
    EXPECT_TRUE(t.ui.events->IsPointerOverGameObject()) << "the mouse stays over the button after the click";
    t.input().moveMouse({250, 30});
    t.frame();
    EXPECT_FALSE(t.ui.events->IsPointerOverGameObject());
}

TEST(InputEvents, TouchesAreThePointersOfTheirFingers) {
    for (bool multi : {true, false}) {
        SCOPED_TRACE(multi);
        InputUi t;
        t.input().multiTouchEnabled = multi;
        auto finger = [&](InputEvent::Kind kind, int id, Vec2 at) {
            InputEvent e;
            e.kind = kind;
            e.finger = id;
            e.position = at;
            t.input().post(e);
        };
        // Finger 0 rests on the list; finger 1 taps the button.
        finger(InputEvent::Kind::TouchDown, 0, {400, 200});
        t.frame();
        finger(InputEvent::Kind::TouchDown, 1, {50, 30});
        finger(InputEvent::Kind::TouchUp, 1, {50, 30});
        // The tap needs one frame for Began and another for Ended. With multi-touch off, finger 1
        // is ignored because finger 0 is already down, so the button gets no click.
        for (int f = 0; f < 3; ++f) t.frame();
        EXPECT_EQ(t.clicks, multi ? 1 : 0);
        EXPECT_EQ(t.input().touchCount(), 1);
        finger(InputEvent::Kind::TouchUp, 0, {400, 200});
        t.frame();
        // The frame before this one still lists the finger as Ended; the list is empty one frame
        // later.
        t.frame();
        EXPECT_EQ(t.input().touchCount(), 0);
        EXPECT_FALSE(t.ui.events->IsPointerOverGameObject()) << "a lifted finger hovers nowhere";
    }
}

// A script's view: the back key read once per press, keys by member or name, and injection.
TEST(InputScripts, ScriptsReadKeysAndInjectInput) {
    InputUi t;
    registerExposedClasses();
    ScriptState state;
    state.exportTypes();
    // The counters are globals, so they keep their values between the separate chunks run below.
    state.doString(R"(
downs, ups, held = 0, 0, 0
function frame()
  if Input.GetKeyDown(KeyCode.Escape) then downs = downs + 1 end
  if Input.GetKeyUp("Escape") then ups = ups + 1 end
  if Input.GetKey(KeyCode.Escape) then held = held + 1 end
end
)", "=keys");
    // The engine steps first, so the script polls the state of the frame just begun, once per
    // frame.
    auto frame = [&] {
        t.frame();
        state.doString("frame()", "=frame");
    };
    // Press and release fall in one frame, so over five frames each of the three counters rises by
    // exactly one.
    state.doString("Input.PressKey('Escape')", "=press");
    for (int f = 0; f < 5; ++f) frame();
    state.doString("assert(downs == 1 and ups == 1 and held == 1, downs .. ' ' .. ups .. ' ' .. held)", "=short press");
    state.doString("Input.KeyDown(KeyCode.Escape)", "=down");
    for (int f = 0; f < 3; ++f) frame();
    state.doString("Input.KeyUp(KeyCode.Escape)", "=up");
    for (int f = 0; f < 3; ++f) frame();
    // The long press is held for three frames, which takes held from 1 to 4, while its one press
    // and one release take downs and ups from 1 to 2.
    state.doString("assert(downs == 2 and ups == 2 and held == 4, downs .. ' ' .. ups .. ' ' .. held)", "=long press");
    // The wheel step is posted while the pointer is over the list, and the click then moves the
    // pointer to the field. All of it is taken in by one frame, so the order of these lines
    // matters.
    state.doString(R"(
Input.MoveMouse(400, 200)
Input.Scroll(0, -1)
Input.MouseButton(0, true, 50, 80)
Input.MouseButton(0, false, 50, 80)
Input.TypeText("Ann")
)", "=inject");
    t.frame();
    // The frame reports the last position, (50, 80), and both edges of the click. Mouse buttons
    // and typed text do not count as keys, so anyKey stays false. Wrong names and numbers reach
    // Lua as errors that pcall can catch, with the offending value in the message.
    state.doString(R"(
assert(Input.mouseScrollDelta.y == -1)
assert(Input.mousePosition.x == 50 and Input.mousePosition.y == 80)
assert(Input.GetMouseButtonDown(0) and Input.GetMouseButtonUp(0))
assert(Input.touchCount == 1 and Input.GetTouch(0).fingerId == 0)
assert(not Input.anyKey)
local ok, err = pcall(Input.GetKey, "Esc")
assert(not ok and tostring(err):find("no member Esc in enum KeyCode"), tostring(err))
ok, err = pcall(Input.GetMouseButton, 5)
assert(not ok and tostring(err):find("no mouse button 5"), tostring(err))
)", "=read");
    t.frame();
    EXPECT_TRUE(t.field->isFocused());
    EXPECT_EQ(t.field->text(), "Ann");  // the click focused the field before the text arrived
    state.doString("Input.PressKey(KeyCode.Return)", "=end");
    t.frame();
    EXPECT_EQ(t.ends, (std::vector<std::string>{"Ann"}));
    EXPECT_LT(t.rows->anchoredPosition().y, -780);  // the glide has begun
}

}  // namespace
}  // namespace tw
