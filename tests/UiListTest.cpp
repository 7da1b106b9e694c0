// The virtual list: layout in rows and grids, the order of its show, hide and refresh callbacks,
// scrolling at once, sliding and by injected drags, bad input, and the release of its rows. Lists
// are built from scene files and driven by Lua scripts as a game would drive them.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/binding/ScriptError.h"
#include "platform/binding/ScriptState.h"
#include "platform/tweening/TweenManager.h"
#include "app/ExposedClasses.h"
#include "support/UiFixture.h"
#include "ui/UIList.h"

namespace tw {
namespace {

// The settings a test changes before sceneFor writes them into a scene. The defaults stand behind
// many of the numbers below: rows of 100 by 50 with gaps of 20 and 10 make a step of 120 across
// and 60 down, in a view of 500 by 800.
struct ListShape {
    int direction = 0;  // 0 vertical, 1 horizontal
    int align = 0;
    float viewW = 500, viewH = 800;
    float pw = 100, ph = 50;
    float sx = 20, sy = 10;
    // Written in this order as the four numbers of the list's padding. They are whole numbers,
    // which matters where a centred layout halves them.
    int L = 0, R = 0, T = 0, B = 0;
    // -1 leaves the size to the list, which works it out from the view: 60 rows for these
    // defaults.
    int poolSize = -1;
    // With -1 nothing is dropped, as the test with ten thousand records needs. With 3, adding a
    // fourth record drops the oldest.
    int maxSize = -1;
    bool withTemplate = true;
    // More of the row template: components after its Image, and children.
    std::string rowComponents, rowChildren;
};

// The authored hierarchy: list -> view (scroll view) -> content (top-left anchored) -> row template.
std::string sceneFor(const ListShape& s) {
    std::ostringstream o;
    // Content hangs from the view's top left corner, so scrolling down raises its anchored y and
    // scrolling right lowers its x; the signs in the tests below follow from this. Inertia is off
    // so that the content stays where a finger leaves it.
    o << R"({"objects": [{"name": "List", "components": [
          {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [)"
      << s.viewW << ", " << s.viewH << R"(]}},
          {"type": "UIList", "fields": {"direction": )"
      << s.direction << R"(, "align": )" << s.align << R"(, "padding": [)" << s.L << ", " << s.R << ", " << s.T << ", " << s.B
      << R"(], "spacing": [)" << s.sx << ", " << s.sy << R"(], "poolSize": )" << s.poolSize << R"(, "maxSize": )" << s.maxSize
      << R"(}}],
        "children": [{"name": "View", "id": "view", "components": [
            {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0], "sizeDelta": [)"
      << s.viewW << ", " << s.viewH << R"(]}},
            {"type": "Image"},
            {"type": "ScrollRect", "fields": {"content": {"ref": "content"}, "inertia": false}}],
          "children": [{"name": "Content", "id": "content", "components": [
              {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [)"
      << s.viewW << ", " << s.viewH << R"(]}}],
            "children": [)";
    // The extra parts are pasted in as they stand: rowComponents follows the Image, so it must
    // begin with its own comma, while rowChildren must not. Without a template the children array
    // stays empty, which is still valid JSON but gives the list nothing to copy.
    if (s.withTemplate)
        o << R"({"name": "Row", "components": [
                {"type": "UiRect", "fields": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1], "sizeDelta": [)"
          << s.pw << ", " << s.ph << R"(]}},
                {"type": "Image"})"
          << s.rowComponents << R"(], "children": [)" << s.rowChildren << "]}";
    // Closes, from the inside out, the child array and object of Content, View and List, then the
    // object array and the root.
    o << "]}]}]}]}";
    return o.str();
}

// Lua side: callbacks that log "show 3", "hide 0", "refresh 2" into `log`.
constexpr const char* Recorder = R"(
log = {}
H = {}
function H.onItemShow(self, item, ...) log[#log + 1] = 'show ' .. item.id end
function H.onItemHide(self, item, ...) log[#log + 1] = 'hide ' .. item.id end
function H.onItemRefresh(self, item, ...) log[#log + 1] = 'refresh ' .. item.id end
function bind(list)
  list:setProxy(H, 'onItemShow', H.onItemShow)
  list:setProxy(H, 'onItemHide', H.onItemHide)
  list:setProxy(H, 'onItemRefresh', H.onItemRefresh)
end
function takeLog() local s = table.concat(log, ',') log = {} return s end
)";

// Each test gets a fresh engine and a fresh Lua state. A test acts mainly through the Lua global
// `list` and checks the outcome both in the callback log and on the C++ object that build returns.
class UiListTest : public ::testing::Test {
protected:
    // The recorder script only defines its table and functions here. Nothing is attached to a list
    // until build calls bind.
    void SetUp() override {
        registerExposedClasses();
        state.exportTypes();
        state.doString(Recorder, "=recorder");
    }

    // Makes the list under the canvas and points three things at it: `root`, the Lua global `list`
    // and the returned reference. The script looks the list up by name, so a test that builds a
    // second one first destroys the old root; otherwise two objects called List would exist. The
    // returned reference is dead once that root is destroyed.
    UIList& build(const ListShape& shape) {
        auto stored = ObjectTemplate::fromJson(sceneFor(shape), "list.json");
        root = stored->instantiate(ui.engine, ui.canvasObject).at(0);
        UIList* list = root->getComponent<UIList>();
        EXPECT_NE(list, nullptr);
        state.doString("list = SceneObject.Find('List'):GetComponent('UIList') bind(list)", "=find");
        return *list;
    }
    // Each call is a chunk of its own, so a value that a later call needs, such as `items` or
    // `done`, has to be a Lua global. An error raised by the script comes out as a ScriptError.
    void run(const std::string& code) { state.doString(code, "=test"); }
    // The result passes through tostring and a global, so expectations compare text: a number
    // reads "2", a boolean "true" and a missing value "nil".
    std::string eval(const std::string& expr) {
        state.doString("__r = tostring(" + expr + ")", "=eval");
        state.pushGlobal("__r");
        std::string out = lua_tostring(state.L(), -1);
        // Leaves the Lua stack as it was; the text has already been copied into `out`.
        lua_pop(state.L(), 1);
        return out;
    }
    // Reading the log also empties it, so each expectation sees only the callbacks since the last
    // read.
    std::string takeLog() { return eval("takeLog()"); }

    // Every visible record has an active row object placed at (x, -y), and no other row is active.
    static void expectConsistent(const UIList& list) {
        // Collects the rows in use, both to catch a row held twice and to compare their number
        // with the active children at the end.
        std::set<const SceneObject*> rows;
        for (const auto& item : list.getItemList()) {
            SCOPED_TRACE("record " + std::to_string(item->id));
            if (item->visible) {
                // ASSERT leaves this helper at once, before the lines below would use a missing
                // row. The calling test itself goes on.
                ASSERT_TRUE(item->go);
                EXPECT_TRUE(item->go->activeSelf());
                EXPECT_EQ(item->go->name(), "item" + std::to_string(item->id));
                // Records measure y downwards from the top while rects measure it upwards, hence
                // the sign: a record at (120, 60) has its row at (120, -60).
                EXPECT_EQ(item->go->getComponent<UiRect>()->anchoredPosition(), (Vec2{item->x, -item->y}));
                EXPECT_TRUE(rows.insert(item->go.get()).second) << "a row shared by two records";
            }
        }
        // The template and the pooled rows not in use are children of the content too, so they
        // must be inactive for the numbers to match. With 10 visible records exactly 10 children
        // may be active, however large the pool is.
        int active = 0;
        for (const auto& child : list.content.get()->children())
            if (child->activeSelf()) ++active;
        EXPECT_EQ(active, static_cast<int>(rows.size()));
    }

    // Declared before the Lua state, so it is destroyed after it: the engine and its objects still
    // exist while the state closes.
    test::UiFixture ui;
    ScriptState state;
    // The list object built last. It is a plain pointer that does not clear itself when the object
    // is destroyed, so build has to set it again before it is used.
    SceneObject* root = nullptr;
};

// Runs a table of shapes through the same steps: fill the list, refresh it, then compare the line
// capacity, content size, number of visible records and a few exact positions. The expected
// numbers are written as sums so that each shows how it comes about.
TEST_F(UiListTest, LaysOutRowsAndGridsInEveryDirectionAndAlignment) {
    struct Probe {
        int index;
        float x, y;
    };
    struct Case {
        const char* name;
        ListShape shape;
        int count;
        int perLine;
        // Never smaller than the view. Ten records in lines of four need 3 * 60 - 10 = 170 units,
        // so the content stays 800 high; 1000 records need 250 * 60 - 10 = 14990.
        Vec2 contentSize;
        // Counts records that are partly in view as well. Lines start at 0, 60 and so on to 780,
        // which is still under 800, so 14 lines show, or 56 records at four per line.
        int visible;
        std::vector<Probe> probes;
    };
    ListShape grid;  // 4 per line: (20 + 500) / 120
    ListShape column = grid;
    column.pw = 500;
    // All four paddings differ, so a mix-up of sides changes a probed position. Record 5 sits in
    // the second column of the second line: 5 + 120 = 125 across and 3 + 60 = 63 down.
    ListShape padded = grid;
    padded.L = 5, padded.R = 7, padded.T = 3, padded.B = 9;
    // Each line is centred by its own length. A full line is 4 * 120 - 20 = 460 wide and starts at
    // 20; the last line, with two records, is 220 wide and starts at 140.
    ListShape centred = grid;
    centred.align = 1;
    // Centring counts half of each side padding, cut to whole numbers: 5 gives 2 and 7 gives 3. A
    // full line therefore starts at 2 + 250 - 3 - 230 = 19.
    ListShape centredPadded = padded;
    centredPadded.align = 1;
    // Alignment 2 fills each line from the right and starts at the bottom padding: record 0 is at
    // 500 - 7 - 100 = 393 across and 9 down, and record 1 is 120 further left.
    ListShape inverted = padded;
    inverted.align = 2;
    ListShape across = grid;  // horizontal: (10 + 800) / 60 = 13 per column
    across.direction = 1;
    // The same alignment in a horizontal list fills each column from the bottom and starts at the
    // right padding. Record 0 is at x 3 and y 800 - 6 - 50 = 744, with record 1 above it at 684.
    ListShape acrossInverted = across;
    acrossInverted.align = 2;
    acrossInverted.T = 4, acrossInverted.B = 6, acrossInverted.L = 2, acrossInverted.R = 3;
    ListShape acrossCentred = acrossInverted;
    acrossCentred.align = 1;
    ListShape tight = grid;
    tight.sx = 0, tight.sy = 0;
    const Case cases[] = {
        {"empty after a removal", grid, 0, 4, {500, 800}, 0, {}},
        {"one record", grid, 1, 4, {500, 800}, 1, {{0, 0, 0}}},
        {"partial page", grid, 10, 4, {500, 800}, 10, {{5, 120, 60}, {9, 120, 120}}},
        {"many in a grid", grid, 1000, 4, {500, 250 * 60 - 10}, 4 * 14, {{999, 360, 249 * 60}}},
        {"one column", column, 30, 1, {500, 30 * 60 - 10}, 14, {{13, 0, 780}, {14, 0, 840}}},
        {"paddings", padded, 10, 4, {500, 800}, 10, {{0, 5, 3}, {5, 125, 63}}},
        {"paddings, many", padded, 100, 4, {500, 3 + 9 + 25 * 60 - 10}, 4 * 14, {{99, 365, 1443}}},
        {"centred", centred, 10, 4, {500, 800}, 10, {{0, 20, 0}, {3, 380, 0}, {8, 140, 120}, {9, 260, 120}}},
        {"centred, half paddings", centredPadded, 9, 4, {500, 800}, 9, {{0, 2 + 250 - 3 - 230, 3}, {8, 2 + 250 - 3 - 50, 123}}},
        {"inverted", inverted, 10, 4, {500, 800}, 10, {{0, 393, 9}, {1, 273, 9}, {4, 393, 69}}},
        {"horizontal", across, 30, 13, {3 * 120 - 20 < 500 ? 500.0f : 340.0f, 800}, 30, {{0, 0, 0}, {12, 0, 720}, {13, 120, 0}}},
        {"horizontal, many", across, 1000, 13, {77 * 120 - 20, 800}, 13 * 5, {{999, 76 * 120, 11 * 60}}},
        {"horizontal inverted", acrossInverted, 20, 13, {500, 800}, 20, {{0, 3, 800 - 6 - 50}, {1, 3, 800 - 66 - 50}, {13, 123, 744}}},
        {"horizontal centred", acrossCentred, 13, 13, {500, 800}, 13,
         {{0, 2, 2 + 400 - 3 - (13 * 60 - 10) * 0.5f}, {12, 2, 2 + 400 - 3 - 385 + 720}}},
        {"no spacing", tight, 100, 5, {500, 20 * 50}, 5 * 16, {{99, 400, 950}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (root) ui.engine.destroyImmediate(*root);
        UIList& list = build(c.shape);
        // The empty case adds one record and takes it out again, so that the layout runs on a list
        // whose records have changed; a list never filled keeps its authored content size.
        run("for i = 1, " + std::to_string(std::max(c.count, 1)) + " do list:addItem(i) end");
        if (c.count == 0) run("list:removeAt(0)");
        run("list:refresh()");
        EXPECT_EQ(list.capacityPerLine(), c.perLine);
        EXPECT_EQ(list.RectContent()->size(), c.contentSize);
        int visible = 0;
        for (const auto& item : list.getItemList()) visible += item->visible;
        EXPECT_EQ(visible, c.visible);
        for (const auto& p : c.probes) {
            SCOPED_TRACE(p.index);
            auto item = list.getItem(p.index);
            EXPECT_FLOAT_EQ(item->x, p.x);
            EXPECT_FLOAT_EQ(item->y, p.y);
        }
        expectConsistent(list);
    }
}

TEST_F(UiListTest, ScrollStepsAgreeWithTestingEveryRecord) {
    // Between layout changes only the records near the window are tested again; the outcome must be
    // that of testing every record: the same visibility, and dirty exactly where it changed.
    std::uint32_t seed = 12345;
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same steps on every run,
    // so a failure can be repeated from the record and step it names.
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int direction = 0; direction < 2; ++direction)
        for (int align = 0; align < 3; ++align) {
            SCOPED_TRACE("direction " + std::to_string(direction) + ", align " + std::to_string(align));
            if (root) ui.engine.destroyImmediate(*root);
            ListShape shape;
            shape.direction = direction;
            shape.align = align;
            shape.L = 5, shape.R = 9, shape.T = 3, shape.B = 11;
            UIList& list = build(shape);
            // 503 records leave the last line part full in both directions: 125 lines of 4 and one
            // of 3 when vertical, 38 columns of 13 and one of 9 when horizontal.
            run("for i = 1, 503 do list:addItem(i) end list:refresh(false)");
            const bool vertical = direction == 0;
            const Vec2 content = list.RectContent()->size();
            // The largest offset that still fills the view. The vertical list has 126 lines, so
            // its content is 3 + 11 + 126 * 60 - 10 = 7564 high and the limit is 6764.
            const float limit = vertical ? content.y - 800 : content.x - 500;
            for (int step = 0; step < 150; ++step) {
                // Mostly small steps, sometimes a jump, sometimes past either end.
                float now = vertical ? list.RectContent()->anchoredPosition().y : -list.RectContent()->anchoredPosition().x;
                // Every tenth step jumps to a place between 200 before the start and just under
                // 200 past the limit. The other steps move by at most 60 either way, which is one
                // line of a vertical list.
                float offset = step % 10 == 9 ? static_cast<float>(next() % static_cast<std::uint32_t>(limit + 400)) - 200
                                              : now + static_cast<float>(next() % 121) - 60;
                list.RectContent()->setAnchoredPosition(vertical ? Vec2{0, offset} : Vec2{-offset, 0});
                std::vector<bool> before;
                for (const auto& item : list.getItemList()) before.push_back(item->visible);
                // Only updates the visible and dirty marks and returns how many records changed.
                // The rows themselves follow in refreshView at the end of the step.
                int dirty = list.refreshPositions();
                int changed = 0;
                const auto items = list.getItemList();  // a copy: taken once per step, not per record
                for (std::size_t i = 0; i < before.size(); ++i) {
                    const auto& item = *items[i];
                    float rx = vertical ? item.x : item.x - offset, ry = vertical ? item.y - offset : item.y;
                    // The plain test for one record, with the default view and row sizes written
                    // out. The comparisons are strict, so touching an edge is not enough: a record
                    // at y 0 with offset 50 gives 0 > 0 and is hidden.
                    bool visible = rx < 500 && rx + 100 > 0 && ry < 800 && ry + 50 > 0;
                    ASSERT_EQ(item.visible, visible) << "record " << i << " at step " << step;
                    ASSERT_EQ(item.dirty, visible != before[i]) << "record " << i << " at step " << step;
                    changed += visible != before[i];
                }
                ASSERT_EQ(dirty, changed);
                // Gives and takes the rows and clears the dirty marks. The next step needs that,
                // because it expects a record to be dirty only if that very step changed it.
                list.refreshView(false);
            }
            expectConsistent(list);
        }
}

// The pool is filled while the list is being built, before any record is added, so both counts can
// be read straight away.
TEST_F(UiListTest, SizesItsPoolToTheViewAndKeepsTheAuthoredContentUntilRecordsChange) {
    ListShape shape;
    UIList& list = build(shape);
    // Two lines beyond the whole ones that fit cover those cut by the view's edges. At offset 45
    // the lines starting from 0 to 840 are all partly in view, which is 15 lines and uses the pool
    // to the last row.
    EXPECT_EQ(list.poolSize, 60);  // across trunc(520 / 120) = 4, down 2 + trunc(810 / 60) = 15
    EXPECT_EQ(list.rowObjectsMade(), 60);
    EXPECT_FALSE(list.itemTemplate->activeSelf());
    EXPECT_EQ(eval("list:refreshContentSize()"), "0");
    EXPECT_EQ(eval("list.debugSize"), "0");
    ListShape across = shape;
    across.direction = 1;
    ui.engine.destroyImmediate(*root);
    UIList& horizontal = build(across);
    EXPECT_EQ(horizontal.poolSize, (2 + 4) * 13);
    // The scene names no scroll axis, and only the list's direction differs from the vertical
    // case, so these flags come from the list.
    EXPECT_TRUE(horizontal.scrollView()->horizontal);
    EXPECT_FALSE(horizontal.scrollView()->vertical);
}

// One long story on a single list. Each step starts from the scroll position and records that the
// step before left behind, so the order of the blocks matters.
TEST_F(UiListTest, ShowsHidesAndRefreshesInListOrder) {
    ListShape shape;
    shape.pw = 500;  // one record per line, 60 units a line: 14 lines in view
    UIList& list = build(shape);
    run("items = {} for i = 0, 29 do items[i] = list:addItem('r' .. i) end");
    run("list:refresh(false)");
    EXPECT_EQ(takeLog(), "show 0,show 1,show 2,show 3,show 4,show 5,show 6,show 7,show 8,show 9,show 10,show 11,show 12,show 13");
    // 50 units down: record 0 only touches the window's top edge, so it leaves; it leaves before
    // record 14 enters, and 14 reuses its row.
    const SceneObject* firstRow = list.getItem(0)->go.get();
    // Setting the position moves only the content; the records are tested again and the callbacks
    // fire in the refresh that follows. Record 14 starts at 840, inside a window that now ends at
    // 850.
    run("list.RectContent.anchoredPosition = Vector2.New(0, 50) list:refresh(false)");
    EXPECT_EQ(takeLog(), "hide 0,show 14");
    EXPECT_EQ(list.getItem(14)->go.get(), firstRow);
    // Back up: the entering record comes first in list order.
    run("list:moveTo(items[0])");
    // No refresh was asked for here: moveTo updates the view by itself.
    EXPECT_EQ(takeLog(), "show 0,hide 14");
    // A forced refresh fires onItemRefresh for every visible record, right after the show of a new one.
    run("list.RectContent.anchoredPosition = Vector2.New(0, 45) list:refresh(true)");
    // At offset 45 record 0 still shows its last 5 units and record 14 its first 5, so 15 records
    // are in view at once. Only 14 is new and gets a show before its refresh.
    EXPECT_EQ(takeLog(), "refresh 0,refresh 1,refresh 2,refresh 3,refresh 4,refresh 5,refresh 6,refresh 7,refresh 8,"
                         "refresh 9,refresh 10,refresh 11,refresh 12,refresh 13,show 14,refresh 14");
    // Removing a visible record hides it at once; the records after it move up and show again.
    run("list:moveTo(nil) takeLog() list:removeItem(items[2])");
    EXPECT_EQ(takeLog(), "hide 2");
    run("list:refresh(false)");
    // Record 14 is now the fourteenth in the list and starts at 780, so it comes into view without
    // any scrolling. Records 0 and 1 kept their places and log nothing.
    EXPECT_EQ(takeLog(), "show 3,show 4,show 5,show 6,show 7,show 8,show 9,show 10,show 11,show 12,show 13,show 14");
    // The index follows the place in the list, while the id stays what it was when the record was
    // added.
    EXPECT_EQ(eval("items[3].index"), "2");
    expectConsistent(list);
    // Adding records past the window shows nothing; refreshItem fires for visible records only.
    run("list:addItem('late') list:refresh(false) list:refreshItem(items[5]) list:refreshItem(items[20])");
    EXPECT_EQ(takeLog(), "refresh 5");
    // A removed record only logs.
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    run("list:refreshItem(items[2])");
    EXPECT_EQ(takeLog(), "");
    ASSERT_EQ(errors.size(), 1u);
    // The index in the message is the one that record 2 had when it was removed, although record 3
    // holds that place now.
    EXPECT_EQ(errors[0], "refresh item error , item with index 2 not exist");
    // clear hides every visible record and starts the ids again.
    run("list:clear()");
    EXPECT_EQ(takeLog(), "hide 0,hide 1,hide 3,hide 4,hide 5,hide 6,hide 7,hide 8,hide 9,hide 10,hide 11,hide 12,hide 13,hide 14");
    EXPECT_EQ(eval("list:addItem().id"), "0");
    expectConsistent(list);
}

// The proxy's table arrives as `self`, then the record, then the values given to addItem.
// "true0x7" reads as: self is H, id 0, 'x', 7. loopItems passes the same arguments without the
// table.
TEST_F(UiListTest, CallbacksReceiveTheTableTheRecordAndItsArguments) {
    UIList& list = build({});
    run(R"(
        seen = {}
        list:setProxy(H, 'onItemShow', function(self, item, a, b) seen[#seen + 1] = tostring(self == H) .. item.id .. a .. b end)
        list:addItem('x', 7) list:refresh(false)
        looped = {}
        list:loopItems(function(item, a, b) looped[#looped + 1] = item.id .. a .. b end))");
    EXPECT_EQ(eval("table.concat(seen, ',')"), "true0x7");
    EXPECT_EQ(eval("table.concat(looped, ',')"), "0x7");
    EXPECT_EQ(eval("list:getItemCount()"), "1");
    EXPECT_EQ(eval("#list:getItemList()"), "1");
    EXPECT_EQ(eval("list:getItem(0).args[2]"), "7");
    EXPECT_EQ(eval("UIList.Item.New().dirty"), "true");
    EXPECT_EQ(eval("UIList.Direction.Horizontal"), "1");
    expectConsistent(list);
}

// The record that is dropped was visible, so its hide fires inside addItem, with no refresh in
// between. Ids go on counting: the fourth record gets id 3, and the record with id 1 moves to
// index 0.
TEST_F(UiListTest, MaxSizeDropsTheOldestRecord) {
    ListShape shape;
    shape.maxSize = 3;
    UIList& list = build(shape);
    run("for i = 1, 3 do list:addItem(i) end list:refresh(false) takeLog()");
    EXPECT_EQ(eval("list:addItem(4).id"), "3");
    EXPECT_EQ(takeLog(), "hide 0");
    EXPECT_EQ(eval("list:getItem(0).id"), "1");
    EXPECT_EQ(list.getItemCount(), 3);
}

TEST_F(UiListTest, MovesToARecordOrThePositionAtOnce) {
    ListShape shape;
    // Rows of the full 500 would not fit beside the padding, as (20 + 500 - 7) / 520 is below one.
    shape.pw = 480;  // one per line: (20 + 500 - 7) / 500
    shape.L = 7;
    UIList& list = build(shape);
    run("items = {} for i = 0, 99 do items[i] = list:addItem(i) end list:refresh(false)");
    // Vertical lists add the left padding to the record's y.
    run("list:moveTo(items[10])");
    // Ten lines of 60 plus the padding of 7.
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, 607);
    run("list:moveTo(items[99])");  // limited to the content's end
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, 100 * 60 - 10 - 800);
    run("list:moveTo(nil)");
    EXPECT_EQ(list.RectContent()->anchoredPosition(), (Vec2{0, 0}));
    expectConsistent(list);

    // Content smaller than the view: a negative offset.
    ui.engine.destroyImmediate(*root);
    // From here on the first list is gone, and `list` must not be used again.
    UIList& small = build(shape);
    run("a = list:addItem() b = list:addItem() list:refresh(false) list:moveTo(b)");
    EXPECT_FLOAT_EQ(small.RectContent()->anchoredPosition().y, 0);  // min(60 + 7, 800 - 800)
    shape.viewH = 100;
    ui.engine.destroyImmediate(*root);
    UIList& horizontal = [&]() -> UIList& {
        ListShape h = shape;
        h.direction = 1;
        h.viewW = 1000;
        return build(h);
    }();
    run("a = list:addItem() list:refresh(false) list:moveTo(a)");
    // One record of 480 leaves the content as wide as its view of 1000, so there is nothing to
    // scroll and the target is cut to 0.
    EXPECT_FLOAT_EQ(horizontal.RectContent()->anchoredPosition().x, 0);
}

TEST_F(UiListTest, SlidesToARecordAPositionAndTheEnd) {
    ListShape shape;
    shape.pw = 500;
    UIList& list = build(shape);
    run("items = {} for i = 0, 99 do items[i] = list:addItem(i) end list:refresh(false) takeLog()");
    // The record's line starts at 20 * 60 = 1200. The time is given in seconds, like the engine's
    // steps, so after two steps of 0.1 the slide is still under way.
    run("done = 0 list:slideTo(items[20], function() done = done + 1 end, 0.5)");
    ui.engine.step(0.1);
    ui.engine.step(0.1);
    float midway = list.RectContent()->anchoredPosition().y;
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 1200);
    expectConsistent(list);  // rows follow the slide at every step
    // Two steps more than the slide needs. The callback count of 1 below therefore also shows that
    // it does not fire again after the end.
    for (int i = 0; i < 5; ++i) ui.engine.step(0.1);
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, 1200);
    EXPECT_EQ(eval("done"), "1");
    // At 1200 the window reaches to 2000, and record 33 starts at 1980, so it is the last one to
    // come into view.
    EXPECT_NE(takeLog().find("show 33"), std::string::npos);
    expectConsistent(list);

    // Beyond the end: stops at content - view.
    run("list:slideToEnd(function() done = done + 1 end)");
    for (int i = 0; i < 8; ++i) ui.engine.step(0.1);
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, 100 * 60 - 10 - 800);
    EXPECT_EQ(eval("done"), "2");
    // A position is taken as it is, with the defaults for the function and the time.
    run("list:slidToPos(Vector3.New(0, 90, 0))");
    for (int i = 0; i < 8; ++i) ui.engine.step(0.1);
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, 90);
    expectConsistent(list);
    // An empty list's slideToEnd calls nothing.
    run("list:clear() called = false list:slideToEnd(function() called = true end)");
    // Lets time pass before the check, so that a callback put off to a later step would be caught
    // as well.
    ui.engine.step(0.6);
    EXPECT_EQ(eval("called"), "false");
    // Argument counts.
    for (const char* call : {"list:slideTo()", "list:slideTo(items[1], nil, 1, 2)", "list:slidToPos()", "list:refresh(true, 1)",
                             "list:refreshView(true, 1)"}) {
        SCOPED_TRACE(call);
        try {
            run(call);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            // Cuts the method name out of the call: 5 skips "list:" and the length runs up to the
            // bracket, so "list:slideTo()" gives "slideTo".
            std::string method = std::string(call).substr(5, std::string(call).find('(') - 5);
            EXPECT_NE(e.message().find("invalid arguments to method: UIList." + method), std::string::npos) << e.message();
        }
    }
}

// Touches the list in the middle of a slide. From then on the finger alone moves the content, and
// the slide neither continues after the release nor calls its function.
TEST_F(UiListTest, ADragTakesOverFromASlide) {
    ListShape shape;
    shape.pw = 500;
    UIList& list = build(shape);
    run("items = {} for i = 0, 99 do items[i] = list:addItem(i) end list:refresh(false)");
    run("done = false list:slideTo(items[60], function() done = true end, 1)");
    ui.engine.step(0.1);
    ui.engine.step(0.1);
    ui.events->PointerDown(0, {250, 300});
    // This first short move starts the drag, so the distance that the content follows is counted
    // from 320 and not from 300.
    ui.events->PointerMove(0, {250, 320});
    ui.events->PointerMove(0, {250, 400});  // the content follows the finger by 80 units
    float held = list.RectContent()->anchoredPosition().y;
    // 1.2 seconds is longer than the rest of the slide, so a slide still alive would have moved
    // the content away from the finger.
    for (int i = 0; i < 12; ++i) ui.engine.step(0.1);
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, held);
    ui.events->PointerUp(0, {250, 400});
    for (int i = 0; i < 5; ++i) ui.engine.step(0.1);
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, held);
    EXPECT_EQ(eval("done"), "false");
    expectConsistent(list);
}

// Goes through the whole list as a user would, one swipe after another. Every record that comes
// into view has to reuse a row, since the count of rows made may not grow.
TEST_F(UiListTest, DraggingThroughTenThousandRecordsMakesNoRowsBeyondThePool) {
    ListShape shape;
    UIList& list = build(shape);  // 4 per line, pool of 60
    run("for i = 1, 10000 do list:addItem(i) end list:refresh(false)");
    const int made = list.rowObjectsMade();
    EXPECT_EQ(made, 60);
    // A bound on the loop in case the content stops short. The way is 2500 * 60 - 10 - 800 =
    // 149190 units and a swipe covers about 580, so some 260 swipes are enough.
    int guard = 0;
    float end = list.RectContent()->size().y - 800;
    while (list.RectContent()->anchoredPosition().y < end && guard++ < 2000) {
        ui.events->PointerDown(0, {250, 100});
        ui.events->PointerMove(0, {250, 120});
        ui.events->PointerMove(0, {250, 400});
        ui.events->PointerMove(0, {250, 700});
        ui.events->PointerUp(0, {250, 700});
        ui.engine.step(0.016);
    }
    EXPECT_FLOAT_EQ(list.RectContent()->anchoredPosition().y, end);
    EXPECT_TRUE(list.getItem(9999)->visible);
    EXPECT_EQ(list.rowObjectsMade(), made);
    expectConsistent(list);
}

// With a single record, index 1 is the first one out of range. The count at the end shows that
// none of the refused calls removed anything.
TEST_F(UiListTest, BadIndicesAndArgumentsAreClearErrors) {
    UIList& list = build({});
    run("list:addItem(1)");
    for (const char* call : {"list:removeAt(1)", "list:removeAt(-1)", "list:getItem(5)"}) {
        SCOPED_TRACE(call);
        EXPECT_THROW(run(call), ScriptError);
    }
    try {
        run("list:getItem(5)");
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("UIList.getItem: index 5 is out of range for a list of 1 records"), std::string::npos) << e.message();
    }
    EXPECT_THROW(run("list:loopItems()"), ScriptError);
    EXPECT_THROW(run("list:removeItem(nil)"), ScriptError);
    EXPECT_EQ(list.getItemCount(), 1);
}

// A shape the list cannot use does not stop the scene from loading. The error is logged while the
// list is built, the list stays uninitialised, and the same reason is raised again when a script
// tries to use it.
TEST_F(UiListTest, ABadShapeIsAnErrorAtInitialisation) {
    struct Case {
        bool withTemplate;
        int poolSize;
        std::string logged, raised;
    };
    const Case cases[] = {
        {false, -1, "UIList List: object Content has no child to use as the row template", "has no child to use as the row template"},
        {true, 1000000000, "UIList List: poolSize 1000000000 is above the largest pool, 100000",
         "poolSize 1000000000 is above the largest pool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        std::vector<std::string> errors;
        // Has to be in place before build, because the error is logged while the scene is being
        // made.
        LogCapture capture([&](LogLevel level, std::string_view text) {
            if (level == LogLevel::Error) errors.emplace_back(text);
        });
        ListShape shape;
        shape.withTemplate = c.withTemplate;
        shape.poolSize = c.poolSize;
        UIList& list = build(shape);
        EXPECT_FALSE(list.isInitialized());
        // Stops here if nothing was logged, as the next line reads the first entry.
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors[0].find(c.logged), std::string::npos) << errors[0];
        try {
            run("list:addItem(1) list:refresh()");
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.message().find(c.raised), std::string::npos) << e.message();
        }
        ui.engine.destroyImmediate(*root);
    }
}

// Rows are copies of the template alone: a template field naming an object outside the template
// fails the load at once, with the error, and builds nothing; one naming its own parts loads.
TEST_F(UiListTest, ARowTemplateReferencingAnObjectOutsideItselfFailsToLoad) {
    // `error` decides the path: with a text the load must fail with it, and with an empty one the
    // list must load and show a record.
    struct Case {
        const char* name;
        std::string rowComponents, rowChildren;
        const char* error;  // empty: it loads
    };
    const std::string inner = R"({"name": "Inner", "id": "inner", "components": [{"type": "UiRect"}, {"type": "ScrollRect"}]})";
    const Case cases[] = {
        {"the list's scroll view", R"(, {"type": "ClickEffect", "fields": {"type": 2, "flashBackgroundView": {"ref": "view", "component": "ScrollRect"}}})",
         "", R"(list.json: object Row: ClickEffect.flashBackgroundView: the reference to "view" leaves Row, the row template of UIList List)"},
        {"a child's reference to the list's content", R"()",
         R"({"name": "Inner", "components": [{"type": "UiRect"}, {"type": "ScrollRect", "fields": {"content": {"ref": "content"}}}]})",
         R"(object Inner: ScrollRect.content: the reference to "content" leaves Row)"},
        {"a part of the row itself", R"(, {"type": "ClickEffect", "fields": {"type": 2, "flashBackgroundView": {"ref": "inner", "component": "ScrollRect"}}})",
         inner, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListShape shape;
        shape.rowComponents = c.rowComponents;
        shape.rowChildren = c.rowChildren;
        auto stored = ObjectTemplate::fromJson(sceneFor(shape), "list.json");
        // Counted before the load, so that the check after a failure notices an object left half
        // built under the canvas.
        std::size_t before = ui.canvasObject->children().size();
        if (*c.error) {
            try {
                stored->instantiate(ui.engine, ui.canvasObject);
                ADD_FAILURE() << "loaded";
            } catch (const StoredObjectError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            EXPECT_EQ(ui.canvasObject->children().size(), before) << "nothing is left built";
            continue;
        }
        // Repeats the last steps of build, because this test needs the parsed scene itself in
        // order to catch the error from instantiate.
        root = stored->instantiate(ui.engine, ui.canvasObject).at(0);
        state.doString("list = SceneObject.Find('List'):GetComponent('UIList') bind(list)", "=find");
        run("list:addItem() list:refresh(false)");
        EXPECT_EQ(takeLog(), "show 0");
        ui.engine.destroyImmediate(*root);
    }
}

// The callback fails for record 3 in the middle of a pass. The error reaches the caller of
// refresh, and the records after 3 stay without rows until the next refresh.
TEST_F(UiListTest, ARaisingCallbackStopsThePassAndTheNextRefreshCatchesUp) {
    ListShape shape;
    shape.pw = 500;
    UIList& list = build(shape);
    run(R"(
        fail = 3
        list:setProxy(H, 'onItemShow', function(self, item)
          if item.id == fail then error('boom at ' .. item.id) end
          log[#log + 1] = 'show ' .. item.id
        end)
        for i = 0, 19 do list:addItem(i) end)");
    try {
        run("list:refresh(false)");
        FAIL() << "no error";
    } catch (const ScriptError& e) {
        EXPECT_NE(e.message().find("boom at 3"), std::string::npos) << e.message();
    }
    EXPECT_EQ(takeLog(), "show 0,show 1,show 2");
    run("fail = -1 list:refresh(false)");
    // Record 3 is not announced again: it already has its row, which the check below confirms, and
    // only its callback was cut short.
    EXPECT_EQ(takeLog(), "show 4,show 5,show 6,show 7,show 8,show 9,show 10,show 11,show 12,show 13");
    expectConsistent(list);
    // A raising hide still gives the row back.
    run("list:setProxy(H, 'onItemHide', function() error('no hide') end)");
    // The error comes out of removeAt, yet the record is gone: 19 of the 20 are left.
    EXPECT_THROW(run("list:removeAt(0)"), ScriptError);
    EXPECT_EQ(list.getItemCount(), 19);
    EXPECT_THROW(run("list.RectContent.anchoredPosition = Vector2.New(0, 200) list:refresh(false)"), ScriptError);
    // With a working callback again, one more refresh has to finish what the failed pass left
    // undone.
    run("list:setProxy(H, 'onItemHide', H.onItemHide) list:refresh(false)");
    expectConsistent(list);
}

TEST_F(UiListTest, CallbacksThatChangeTheRecordsLeaveTheListConsistent) {
    ListShape shape;
    shape.pw = 500;
    UIList& list = build(shape);
    // Loading more when the last record shows, and removing a record from inside its own show.
    run(R"(
        list:setProxy(H, 'onItemShow', function(self, item)
          log[#log + 1] = 'show ' .. item.id
          if item.id == 2 then list:removeItem(item) end
          if item.id == list:getItemCount() then for i = 1, 3 do list:addItem('more') end list:refresh(false) end
        end)
        for i = 0, 4 do list:addItem(i) end
        list:refresh(false))");
    // 5, less one; then three more each time the newest record shows, until the newest is out of view
    // (14 lines in view, one id missing: ids 0 to 16 less 2).
    EXPECT_EQ(list.getItemCount(), 16);
    expectConsistent(list);
    int visible = 0;
    for (const auto& item : list.getItemList()) visible += item->visible;
    EXPECT_EQ(visible, 14);
    // Changing the records from clear or loopItems is an error.
    EXPECT_THROW(run("list:loopItems(function(item) list:addItem() end)"), ScriptError);
    run("list:setProxy(H, 'onItemShow', H.onItemShow) list:setProxy(H, 'onItemHide', function() list:addItem() end)");
    // clear calls the hide callback for visible records, and that callback tries to add one while
    // the list is being emptied.
    EXPECT_THROW(run("list:clear()"), ScriptError);
    run("list:setProxy(H, 'onItemHide', H.onItemHide) list:clear()");
    EXPECT_EQ(list.getItemCount(), 0);
    expectConsistent(list);
}

// The script still holds `a` after it has left the list. If the record also kept its old row, a
// second removal would hand back a row that another record is using by then.
TEST_F(UiListTest, ARecordNoLongerInTheListIsLeftAlone) {
    ListShape shape;
    shape.pw = 500;  // one record per line, 14 lines in view
    UIList& list = build(shape);
    struct Case {
        const char* name;
        const char* takeOut;  // how `a` leaves the list
    };
    const Case cases[] = {{"removed", "list:removeItem(a)"}, {"cleared", "list:clear()"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clear at the start takes out c and d from the previous case, so both cases begin
        // with an empty list.
        run(std::string("list:clear() a = list:addItem('a') list:refresh(false) ") + c.takeOut + " takeLog()");
        // Out of the list, the record shows nowhere and holds no row.
        EXPECT_EQ(eval("tostring(a.visible) .. ' ' .. tostring(a.go)"), "false nil");
        run("c = list:addItem('c') list:refresh(false) takeLog()");
        const SceneObject* rowOfC = list.getItem(list.getItemCount() - 1)->go.get();
        ASSERT_NE(rowOfC, nullptr);
        // Removing it again gives back nothing: c keeps its row, and d gets a row of its own.
        run("list:removeItem(a)");
        EXPECT_EQ(takeLog(), "");
        EXPECT_TRUE(rowOfC->activeSelf());
        run("d = list:addItem('d') list:refresh(false)");
        // Had the second removal put the row of c back into the pool, d could have been given the
        // same one.
        EXPECT_NE(list.getItem(list.getItemCount() - 1)->go.get(), rowOfC);
        EXPECT_EQ(list.getItem(list.getItemCount() - 2)->go.get(), rowOfC);
        expectConsistent(list);
    }
}

TEST_F(UiListTest, TheItemListIsASnapshot) {
    UIList& list = build({});
    run("list:addItem(1) list:addItem(2) snapshot = list:getItemList() list:addItem(3) list:removeAt(0)");
    // The live list also has two records by now, so the length alone proves nothing. The arguments
    // do: the snapshot still holds 1 and 2, the list 2 and 3.
    EXPECT_EQ(eval("#snapshot .. ' ' .. snapshot[1].args[1] .. snapshot[2].args[1]"), "2 12");
    EXPECT_EQ(eval("#list:getItemList()"), "2");
    // The host's callers get a copy too, not a view of the records that later changes show through.
    const auto& held = list.getItemList();
    list.addItem({});
    list.removeAt(0);
    // The list again has two records after one was added and one removed. The id below tells the
    // difference: the copy still begins with id 1, which the list has just dropped.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0]->id, 1);
}

// Covers both ways in, arguments of slides and values written to fields. Each must raise an error
// naming the call or field, and none may leave a slide running or move a record.
TEST_F(UiListTest, ANonFiniteScrollIsRefusedAndChangesNothing) {
    ListShape shape;
    shape.pw = 500;  // one record per line, 14 lines in view
    UIList& list = build(shape);
    run("items = {} for i = 0, 29 do items[i] = list:addItem(i) end list:refresh(false) takeLog() "
        "called = false f = function() called = true end");
    struct Case {
        const char* call;
        const char* message;
    };
    // In Lua 1/0 is infinity and 0/0 is not a number. The text printed for the latter differs
    // between platforms, so those expectations stop before the value.
    const Case cases[] = {
        {"list:slidToPos(Vector3.New(0, 1/0, 0), f, 0.1)", "bad argument #1 to 'UIList.slidToPos' (pos: finite numbers expected, got (0, inf, 0))"},
        {"list:slidToPos(Vector3.New(0, 10, 0), f, -1/0)", "bad argument #3 to 'UIList.slidToPos' (time: finite numbers expected, got -inf)"},
        {"list:slideTo(items[3], f, 0/0)", "bad argument #3 to 'UIList.slideTo' (time: finite numbers expected"},
        {"list.spacing = Vector2.New(0, 1/0)", "cannot set UIList.spacing: finite numbers expected"},
        {"items[1].y = 0/0", "cannot set UIList.Item.y: finite numbers expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        try {
            run(c.call);
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(e.message().find(c.message), std::string::npos) << e.message();
        }
    }
    // A whole second, ten times the slide time asked for, so a slide that had started anyway would
    // have finished and called its function.
    for (int i = 0; i < 10; ++i) ui.engine.step(0.1);
    run("list:refresh(false)");
    EXPECT_EQ(eval("called"), "false");
    EXPECT_EQ(list.RectContent()->anchoredPosition(), (Vec2{0, 0}));
    EXPECT_EQ(takeLog(), "");
    int visible = 0;
    for (const auto& item : list.getItemList()) visible += item->visible;
    EXPECT_EQ(visible, 14);
    expectConsistent(list);
}

// Only the list component is destroyed, not its object, so the content and the template outlive it
// and can still be looked at.
TEST_F(UiListTest, ADestroyedListReleasesItsRows) {
    UIList& list = build({});
    run("for i = 1, 10 do list:addItem(i) end list:refresh(false) takeLog()");
    // Fetched now because `list` itself is no longer usable after the next step.
    SceneObject* content = list.content.get();
    // The pool of 60 and the template make 61 children.
    ASSERT_GT(content->children().size(), 60u);
    ui.engine.destroy(list);
    ui.engine.step(0.016);
    EXPECT_EQ(takeLog(), "hide 0,hide 1,hide 2,hide 3,hide 4,hide 5,hide 6,hide 7,hide 8,hide 9");
    // The hides are checked after the first step and the empty content only after this second one,
    // which gives the destroyed rows time to leave their parent.
    ui.engine.step(0.016);
    ASSERT_EQ(content->children().size(), 1u);  // only the template is left
    EXPECT_EQ(content->children()[0]->name(), "Row");
}

// Follows one visible record to its row and checks that the copy hangs under the content with the
// template's own components and its authored size.
TEST_F(UiListTest, RowsCloneTheTemplateWithItsAuthoredParts) {
    UIList& list = build({});
    run("list:addItem() list:refresh(false)");
    SceneObject* row = list.getItem(0)->go.get();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parent(), list.content.get());
    EXPECT_NE(row->getComponent<Image>(), nullptr);
    EXPECT_EQ(row->getComponent<UiRect>()->size(), (Vec2{100, 50}));
    // Objects made in code have no stored form.
    auto& loose = ui.engine.createObject("loose");
    EXPECT_THROW(ObjectTemplate::clone(ui.engine, loose, nullptr), StoredObjectError);
}

// One handler set once reports clicks and long presses on rows with the record each row shows,
// also after rows are recycled; a button inside a row keeps its own clicks.
TEST_F(UiListTest, RowClicksAndLongPressesReportTheRecordWithoutRebinding) {
    ListShape shape;
    shape.viewH = 600;
    shape.rowChildren = R"({"name": "Play", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0], "sizeDelta": [20, 20]}},
        {"type": "Image"}, {"type": "Button"}]})";
    UIList& list = build(shape);
    // Injected clicks and presses play out over several frames, so each block queues its events,
    // steps the engine and only then reads the log.
    auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) ui.engine.step(0.1);
    };
    run(R"(
list:setProxy(H, 'onItemClick', function(self, item, name) log[#log + 1] = 'click ' .. item.id .. name end)
for i = 0, 99 do list:addItem('r' .. i) end
list:refresh(false)
takeLog()
events = EventSystem.current
events:ClickObject(list:getItem(3).go)
events:LongPressObject(list:getItem(1).go)
)");
    frames(10);
    // Without an onItemLongPress binding a long press ends as a click.
    EXPECT_EQ(takeLog(), "click 3r3,click 1r1");
    run(R"(
list:setProxy(H, 'onItemLongPress', function(self, item, name) log[#log + 1] = 'long ' .. item.id .. name end)
events:LongPressObject(list:getItem(2).go)
events:ClickObject(list:getItem(4).go)
local play = list:getItem(5).go:FindChild("Play")
play:GetComponent("Button").onClick:AddListener(function() log[#log + 1] = 'play' end)
events:ClickObject(play)
)");
    frames(12);
    // The press on Play logs just 'play', with no click for record 5. The long press on record 2
    // no longer ends as a click, although the rows were made before the handler was set.
    EXPECT_EQ(takeLog(), "long 2r2,click 4r4,play");
    const int made = list.rowObjectsMade();
    // Record 60 starts at 900, but the content is 1490 high in a view of 600, so the move stops at
    // 890. Record 61 stands beside it and is in view. The log is emptied to drop the shows and
    // hides of the move.
    run(R"(
list:moveTo(list:getItem(60))
takeLog()
events:ClickObject(list:getItem(61).go)
)");
    frames(3);
    EXPECT_EQ(takeLog(), "click 61r61");
    EXPECT_EQ(list.rowObjectsMade(), made);  // a recycled row reported its new record
    expectConsistent(list);
}

}  // namespace
}  // namespace tw
