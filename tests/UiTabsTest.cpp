// The tab group: the order of its onSelect and onDeselect callbacks over sequences of injected
// clicks, the markers and pages it switches, selection from host code, and bad input. Groups are
// built from scene files and report to a real Lua script bound through the proxy.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/ExposedClasses.h"
#include "platform/engine/Log.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/uikit/EventSystem.h"
#include "support/LuaUiScripts.h"
#include "support/RenderFixture.h"
#include "ui/UITabs.h"

namespace tw {
namespace {

// How each entry of a group's `tabs` is authored: a tab with both markers and a page, a tab with
// none of them, or an empty entry.
enum class Entry { Full, Bare, Empty };

// The group "Tabs" holds one 100 x 50 tab per entry, side by side from x = 0 (an empty entry keeps
// its place empty), each with children "on" and "off", and a page "pageN" per full tab.
std::string sceneFor(const std::vector<Entry>& entries, bool firstHasButton = false) {
    std::ostringstream tabs, children;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string n = std::to_string(i);
        tabs << (i ? ", " : "") << (entries[i] == Entry::Empty ? "null" : R"({"ref": "tab)" + n + R"(", "component": "UITab"})");
        if (entries[i] == Entry::Empty) continue;
        std::string fields = entries[i] == Entry::Full
                                 ? R"("active": {"ref": "on)" + n + R"("}, "inactive": {"ref": "off)" + n + R"("}, "content": {"ref": "page)" +
                                       n + R"("})"
                                 : "";
        children << R"({"name": "tab)" << n << R"(", "id": "tab)" << n << R"(", "components": [
              {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                            "anchoredPosition": [)"
                 << i * 100 << R"(, 0], "sizeDelta": [100, 50]}},
              {"type": "Image"}, )"
                 << (i == 0 && firstHasButton ? R"({"type": "Button"}, )" : "") << R"({"type": "UITab", "fields": {)" << fields
                 << R"(}}],
            "children": [{"name": "on", "id": "on)"
                 << n << R"("}, {"name": "off", "id": "off)" << n << R"("}]},
          {"name": "page)" << n << R"(", "id": "page)" << n << R"("},
)";
    }
    return R"({"objects": [{"name": "Tabs", "children": [)" + children.str() +
           R"({"name": "end"}], "components": [{"type": "UITabs", "fields": {"tabs": [)" + tabs.str() + "]}}]}]}";
}

// Lua side: the group's callbacks log "select 2" and "deselect 0", checking that the data is the
// tab at that index.
constexpr const char* Recorder = R"(
calls = {}
H = {}
function H.onSelect(self, tab, index, ...)
  assert(self == H and select('#', ...) == 0 and group.tabs[index + 1] == tab)
  calls[#calls + 1] = 'select ' .. index
end
function H.onDeselect(self, tab, index)
  assert(group.tabs[index + 1] == tab)
  calls[#calls + 1] = 'deselect ' .. index
end
function takeCalls() local s = table.concat(calls, ', ') calls = {} return s end
group = SceneObject.Find('Tabs'):GetComponent('UITabs')
group:setProxy(H, 'onSelect', H.onSelect)
group:setProxy(H, 'onDeselect', H.onDeselect)
)";

class UiTabs : public test::LuaUiScripts {
protected:
    UITabs& build(const std::vector<Entry>& entries, bool firstHasButton = false) {
        auto stored = ObjectTemplate::fromJson(sceneFor(entries, firstHasButton), "tabs.json");
        root = stored->instantiate(ui.engine, ui.canvasObject).at(0);
        run(Recorder);
        return *root->getComponent<UITabs>();
    }
    // Starts the group: its first frame.
    std::string start() {
        ui.engine.step(0.02);
        return eval("takeCalls()");
    }
    std::string click(int tab) {
        ui.events->Click(0, {tab * 100.0f + 50, 25});
        return eval("takeCalls()");
    }
    // Each entry's selection as 1 or 0 (- for an empty one), read through the scripts.
    std::string selection(std::size_t count) {
        std::string out;
        for (std::size_t i = 1; i <= count; ++i)
            out += eval("group.tabs[" + std::to_string(i) + "] and (group.tabs[" + std::to_string(i) +
                        "].selected and 1 or 0) or '-'");
        return out;
    }
    // Every full tab shows its "on" marker and its page exactly while selected, "off" otherwise.
    void expectMarkersFollowSelection(const UITabs& group) {
        for (const auto& ref : group.tabs) {
            const UITab* t = ref.get();
            if (!t || !t->content) continue;
            SCOPED_TRACE(t->sceneObject().name());
            EXPECT_EQ(t->active->activeSelf(), t->selected);
            EXPECT_EQ(t->inactive->activeSelf(), !t->selected);
            EXPECT_EQ(t->content->activeSelf(), t->selected);
        }
    }
    SceneObject* root = nullptr;
};

TEST_F(UiTabs, CallbacksFollowEachClickInOrder) {
    using enum Entry;
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* atStart;
        std::vector<int> clicks;
        std::vector<const char*> afterEach;
        const char* finalSelection;
        bool markersFollow = true;
    };
    const Case cases[] = {
        {"three tabs start on the first", {Full, Full, Full}, "deselect 1, deselect 2, select 0", {}, {}, "100"},
        {"clicking another tab", {Full, Full, Full}, "deselect 1, deselect 2, select 0", {2}, {"deselect 0, select 2"}, "001"},
        {"clicking the selected tab", {Full, Full, Full}, "deselect 1, deselect 2, select 0", {0, 2, 2}, {"", "deselect 0, select 2", ""},
         "001"},
        {"clicking round the group", {Full, Full, Full}, "deselect 1, deselect 2, select 0", {1, 2, 0, 1},
         {"deselect 0, select 1", "deselect 1, select 2", "deselect 2, select 0", "deselect 0, select 1"}, "010"},
        {"an empty entry is skipped", {Full, Empty, Full}, "deselect 2, select 0", {1, 2, 0},
         {"", "deselect 0, select 2", "deselect 2, select 0"}, "1-0"},
        {"tabs without markers or pages", {Bare, Full, Bare}, "deselect 1, deselect 2, select 0", {2, 1},
         {"deselect 0, select 2", "deselect 2, select 1"}, "010"},
        // Every tab was marked selected when the group started, and clicks on a selected tab do nothing.
        {"an empty first entry selects nothing", {Empty, Full, Full}, "", {1, 2}, {"", ""}, "-11", false},
        {"a group without tabs", {}, "", {0}, {""}, ""},
        {"a single tab", {Full}, "select 0", {0}, {""}, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITabs& group = build(c.entries);
        EXPECT_EQ(start(), c.atStart);
        for (std::size_t i = 0; i < c.clicks.size(); ++i) {
            SCOPED_TRACE("click " + std::to_string(i) + " on tab " + std::to_string(c.clicks[i]));
            EXPECT_EQ(click(c.clicks[i]), c.afterEach[i]);
            if (c.markersFollow) expectMarkersFollowSelection(group);
        }
        EXPECT_EQ(selection(c.entries.size()), c.finalSelection);
        if (c.markersFollow) expectMarkersFollowSelection(group);
        for (const auto& ref : group.tabs)
            if (ref) {
                EXPECT_EQ(ref->tabs.get(), &group) << "each tab knows its group";
            }
        ui.engine.destroyImmediate(*root);
    }
}

TEST_F(UiTabs, SelectingFromHostCode) {
    UITabs& group = build({Entry::Full, Entry::Full, Entry::Full});
    start();
    // select(i) on the selected tab selects it again, with no deselection.
    group.select(0);
    EXPECT_EQ(eval("takeCalls()"), "select 0");
    group.select(1);
    EXPECT_EQ(eval("takeCalls()"), "deselect 0, select 1");
    EXPECT_THROW(group.select(3), std::out_of_range);
    EXPECT_THROW(group.select(-1), std::out_of_range);
    EXPECT_EQ(eval("takeCalls()"), "");
    // A tab of another group: the current tab is deselected and nothing is selected.
    auto& stranger = ui.engine.createObject("stranger").addComponent<UITab>();
    stranger.selected = false;
    group.selectTab(&stranger);
    EXPECT_EQ(eval("takeCalls()"), "deselect 1");
    EXPECT_FALSE(stranger.selected);
    group.selectTab(nullptr);
    EXPECT_EQ(eval("takeCalls()"), "");
    EXPECT_EQ(selection(3), "000");
    expectMarkersFollowSelection(group);
    // Clicks still work afterwards.
    EXPECT_EQ(click(2), "select 2");
    expectMarkersFollowSelection(group);
}

TEST_F(UiTabs, TheFirstTabsButtonBecomesTheSelectedControl) {
    build({Entry::Full, Entry::Full}, true);
    start();
    ASSERT_NE(ui.events->currentSelectedGameObject(), nullptr);
    EXPECT_EQ(ui.events->currentSelectedGameObject()->name(), "tab0");
}

TEST_F(UiTabs, UnboundCallbacksAndPointerForwardingStillWork) {
    // A group whose callbacks nobody bound switches silently; a tab forwards presses to its table.
    auto stored = ObjectTemplate::fromJson(sceneFor({Entry::Full, Entry::Full}), "tabs.json");
    root = stored->instantiate(ui.engine, ui.canvasObject).at(0);
    run("T = {} downs = 0 function T.onPointerDown(self, go) downs = downs + 1 end "
        "SceneObject.Find('Tabs'):FindChild('tab1'):GetComponent('UITab').luaTab = T");
    ui.engine.step(0.02);
    ui.events->Click(0, {150, 25});
    auto& group = *root->getComponent<UITabs>();
    EXPECT_TRUE(group.tabs[1]->selected);
    EXPECT_FALSE(group.tabs[0]->selected);
    EXPECT_EQ(eval("downs"), "1");
    EXPECT_EQ(eval("SceneObject.Find('Tabs'):FindChild('tab1'):GetComponent('UITab').content.name"), "page1");
}

TEST_F(UiTabs, ARaisingCallbackIsLoggedAndStopsTheSelectionWhereItHappened) {
    UITabs& group = build({Entry::Full, Entry::Full, Entry::Full});
    start();
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    run("function H.onDeselect(self, tab, index) calls[#calls + 1] = 'deselect ' .. index error('no leaving ' .. index) end "
        "group:setProxy(H, 'onDeselect', H.onDeselect)");
    // Tab 0 is deselected before its callback raises; tab 2 is left unselected.
    EXPECT_EQ(click(2), "deselect 0");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("no leaving 0"), std::string::npos) << errors[0];
    EXPECT_EQ(selection(3), "000");
    expectMarkersFollowSelection(group);
    // The next click selects normally: nothing is left to deselect.
    EXPECT_EQ(click(2), "select 2");
    EXPECT_EQ(selection(3), "001");
    // A raising onSelect leaves its tab selected: the state changes before the callback.
    run("H.onDeselect = function(self, tab, index) calls[#calls + 1] = 'deselect ' .. index end "
        "function H.onSelect(self, tab, index) calls[#calls + 1] = 'select ' .. index error('no entry') end "
        "group:setProxy(H, 'onSelect', H.onSelect) group:setProxy(H, 'onDeselect', H.onDeselect)");
    EXPECT_EQ(click(1), "deselect 2, select 1");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("no entry"), std::string::npos) << errors[1];
    EXPECT_EQ(selection(3), "010");
    expectMarkersFollowSelection(group);
    EXPECT_EQ(click(1), "");
}

TEST_F(UiTabs, ARaisingCallbackAtStartIsLoggedAndTheNextClickSettlesTheGroup) {
    UITabs& group = build({Entry::Full, Entry::Full, Entry::Full});
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    });
    run("local first = true function H.onDeselect(self, tab, index) calls[#calls + 1] = 'deselect ' .. index "
        "if first then first = false error('not yet') end end group:setProxy(H, 'onDeselect', H.onDeselect)");
    // Tab 1's callback raises: tab 2 keeps the selected mark every tab got, and tab 0 is not selected.
    EXPECT_EQ(start(), "deselect 1");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("not yet"), std::string::npos) << errors[0];
    EXPECT_EQ(selection(3), "001");
    EXPECT_EQ(click(0), "deselect 2, select 0");
    EXPECT_EQ(selection(3), "100");
    expectMarkersFollowSelection(group);
}

TEST_F(UiTabs, ATabsArrayNamingANonTabIsALoadError) {
    const char* scene = R"({"objects": [{"name": "Tabs", "components": [{"type": "UITabs", "fields": {"tabs": [{"ref": "x"}]}}],
        "children": [{"name": "plain", "id": "x", "components": [{"type": "Image"}]}]}]})";
    try {
        ObjectTemplate::fromJson(scene, "bad.json")->instantiate(ui.engine, ui.canvasObject);
        FAIL() << "no error";
    } catch (const StoredObjectError& e) {
        EXPECT_NE(std::string(e.what()).find("UITabs.tabs: object plain has no component UITab"), std::string::npos) << e.what();
    }
    const char* notArray = R"({"objects": [{"name": "Tabs", "components": [{"type": "UITabs", "fields": {"tabs": 3}}]}]})";
    EXPECT_THROW(ObjectTemplate::fromJson(notArray, "bad.json")->instantiate(ui.engine, ui.canvasObject), StoredObjectError);
}

// A scene whose first frame is made inside a frame (a load from a component's Update): the frame
// drawn after it shows only the selected tab's page and marker, as the group's start sets them.
TEST(UiTabsDrawn, TheFirstFrameOfASceneMadeDuringAFrameShowsOnlyTheSelectedPage) {
    registerExposedClasses();
    test::RenderFixture fx(64, 32);
    if (!fx.ready()) return;
    // Two tabs; pages are 32 x 16 images side by side along the bottom, markers above them.
    auto scene = ObjectTemplate::fromJson(R"({"objects": [{"name": "Canvas", "components": [{"type": "Canvas"},
        {"type": "UITabs", "fields": {"tabs": [{"ref": "t0", "component": "UITab"}, {"ref": "t1", "component": "UITab"}]}}],
      "children": [
        {"name": "tab0", "id": "t0", "components": [{"type": "UITab", "fields": {"active": {"ref": "on0"}, "content": {"ref": "page0"}}}]},
        {"name": "tab1", "id": "t1", "components": [{"type": "UITab", "fields": {"active": {"ref": "on1"}, "content": {"ref": "page1"}}}]},
        {"name": "page0", "id": "page0", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
            "pivot": [0, 0], "anchoredPosition": [0, 0], "sizeDelta": [32, 16]}}, {"type": "Image", "fields": {"color": [1, 0, 0]}}]},
        {"name": "page1", "id": "page1", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
            "pivot": [0, 0], "anchoredPosition": [32, 0], "sizeDelta": [32, 16]}}, {"type": "Image", "fields": {"color": [0, 1, 0]}}]},
        {"name": "on0", "id": "on0", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
            "pivot": [0, 0], "anchoredPosition": [0, 16], "sizeDelta": [32, 16]}}, {"type": "Image", "fields": {"color": [0, 0, 1]}}]},
        {"name": "on1", "id": "on1", "components": [{"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0],
            "pivot": [0, 0], "anchoredPosition": [32, 16], "sizeDelta": [32, 16]}}, {"type": "Image", "fields": {"color": [1, 1, 0]}}]}]}]})",
                                           "tabs-scene.json");
    struct Loader : SceneComponent {
        std::shared_ptr<const ObjectTemplate> scene;
        void Update() override { engine().loadScene(scene); }
    };
    fx.engine.createObject("loader").addComponent<Loader>().scene = scene;
    fx.engine.step(0.02);
    PixelImage frame = fx.frame();
    EXPECT_TRUE(test::near(test::RenderFixture::at(frame, 16, 8), {255, 0, 0, 255})) << "the selected page";
    EXPECT_TRUE(test::near(test::RenderFixture::at(frame, 48, 8), {0, 0, 0, 255})) << "the other page is hidden";
    EXPECT_TRUE(test::near(test::RenderFixture::at(frame, 16, 24), {0, 0, 255, 255})) << "the selected marker";
    EXPECT_TRUE(test::near(test::RenderFixture::at(frame, 48, 24), {0, 0, 0, 255})) << "the other marker is hidden";
}

}  // namespace
}  // namespace tw
