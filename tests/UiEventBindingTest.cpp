// Panels, pointer forwarding, animation events and named callbacks as real Lua scripts use them,
// with widgets driven through their own events and through injected pointer input.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/uikit/Widgets.h"
#include "app/ExposedClasses.h"
#include "script/CLuaManager.h"
#include "script/CUIBase.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/UiFixture.h"
#include "ui/Pool.h"
#include "ui/Proxy.h"

namespace tw {
namespace {

// Every test starts from a freshly installed game whose Lua side has one recorder: note() joins
// its arguments with spaces and appends the line to log. Tables and userdata are written by their
// name field, so an expected string shows which object arrived and in which position. A nil still
// prints as "nil", because select('#') counts it.
class UiScripts : public ::testing::Test {
protected:
    // The order matters: the game files must be on disk and the classes registered before
    // InitStart, since the tests use the globals of that chunk and the exposed types from the
    // state it leaves behind.
    void SetUp() override {
        ui.engine.application.persistentDataPath = dir.str();
        test::installGame(dir, R"(
log = {}
function note(...)
  local parts = {}
  for i = 1, select('#', ...) do
    local v = select(i, ...)
    if type(v) == "table" then v = v.name or "table" elseif type(v) == "userdata" then v = v.name or tostring(v) end
    parts[#parts + 1] = tostring(v)
  end
  table.insert(log, table.concat(parts, " "))
end
luaMain = { getAudioManager = function() return { playSound = function(self, name, force) note("sound", name, force) end } end }
Ctx = { name = "ctx" }
)");
        registerExposedClasses();
        CLuaManager::Inst().InitStart();
        lua = CLuaManager::Inst().GetLuaState();
    }
    void global(const char* name, SceneObject& o) {
        Stack<SceneObject*>::push(lua->L(), &o);
        lua_setglobal(lua->L(), name);
    }
    void run(const std::string& code) { lua->doString(code, "=test"); }
    // Joining and clearing happen in one chunk, so each call returns just what was noted since the
    // previous one, and "" when nothing was. The text is copied into a std::string before the pop,
    // because the pointer from lua_tostring is only good while the value is on the stack.
    std::string takeLog() {
        run("__r = table.concat(log, '; ') log = {}");
        lua->pushGlobal("__r");
        std::string out = lua_tostring(lua->L(), -1);
        lua_pop(lua->L(), 1);
        return out;
    }
    // Only ScriptError is turned into text; another exception type leaves the helper and fails the
    // test. When the code succeeds the result is "no error", so a check for a message fails
    // visibly.
    std::string errorOf(const std::string& code) {
        try {
            run(code);
        } catch (const ScriptError& e) {
            return e.message();
        }
        return "no error";
    }
    // A panel object with CUIBase, its script table set, started by one frame.
    void panel() {
        // The object is switched off before the component is added, which lets a test set luaTab
        // and the open arguments first; the panel starts once the test activates it and steps a
        // frame. The global holds the component, so scripts reach the object through
        // panel.sceneObject. A second call points the global at a new panel.
        run(R"(
local p = SceneObject.Create("Panel")
p:SetActive(false)
panel = p:AddComponent("CUIBase")
)");
    }

    // Declared before ui and therefore destroyed after it, so the directory named in
    // persistentDataPath outlasts the engine that refers to it.
    test::TempDir dir;
    test::UiFixture ui;
    // Borrowed from CLuaManager in SetUp and not released here; null until then.
    ScriptState* lua = nullptr;
};

// The argument table is unpacked into start: { 1, "two", true } arrives as three values after
// self, which the count 3 in the log proves. afterStart gets none of them, hence its 0.
TEST_F(UiScripts, PanelStartCallsStartWithItsArgumentsThenAfterStart) {
    panel();
    run(R"(
Panel = { name = "Panel" }
function Panel:start(...) note("start", self, select('#', ...), ...) end
function Panel:afterStart(...) note("afterStart", self, select('#', ...)) end
panel.luaTab = Panel
panel:SetOpenCallArgs({ 1, "two", true })
panel.sceneObject:SetActive(true)
)");
    ui.engine.step(0.01);
    EXPECT_EQ(takeLog(), "start Panel 3 1 two true; afterStart Panel 0");
    panel();
    run("panel.sceneObject:SetActive(true)");  // no table: nothing is called
    ui.engine.step(0.01);
    EXPECT_EQ(takeLog(), "");
}

TEST_F(UiScripts, ListenersPassTheirArgumentsInEachOrder) {
    auto& slider = ui.element("slider", 0, 0, 100, 20);
    // The range is raised to 10 so that the value 4 set by the script lies inside it.
    slider.addComponent<Slider>().maxValue = 10;
    auto& toggle = ui.element("toggle", 0, 40, 20, 20);
    toggle.addComponent<Toggle>();
    auto& dropdown = ui.element("dropdown", 0, 80, 100, 20);
    dropdown.addComponent<Dropdown>().options = {"a", "b", "c"};
    auto& field = ui.element("field", 0, 120, 100, 20);
    field.addComponent<InputField>();
    auto& button = ui.element("button", 0, 160, 100, 20);
    button.addComponent<Button>();
    // Each widget becomes a Lua global under its own object name, which is how the registration
    // and fire snippets below refer to it.
    for (auto* o : {&slider, &toggle, &dropdown, &field, &button}) global(o->name().c_str(), *o);
    panel();

    // registration is run once, then fire triggers the widget's own event, and expected is what
    // note() must have recorded from the two together.
    struct Case {
        const char* name;
        const char* registration;
        const char* fire;
        const char* expected;
    };
    // With a context table the slider passes (table, value, object), the toggle (table, object,
    // state) and end of editing (table, object). Without one the dropdown still fills the first
    // place with nil, while the input field passes the text alone. A click registered without a
    // sound name plays "click" before its callback. The injected clicks land inside their targets:
    // (5, 125) is in the field at y 120 to 140, (5, 165) in the button at y 160 to 180.
    const Case cases[] = {
        {"slider with table", "panel:AddSliderOnValueChanged(slider, note, Ctx)", "slider:GetComponent('Slider').value = 4",
         "ctx 4.0 slider"},
        {"toggle with table", "panel:AddToggleOnVlaueChanged(toggle, note, Ctx)", "toggle:GetComponent('Toggle').isOn = true",
         "ctx toggle true"},
        {"dropdown without table", "panel:AddDropdownOnValueChanged(dropdown, note)", "dropdown:GetComponent('Dropdown').value = 2",
         "nil 2"},
        {"input text without table", "panel:AddInputFieldOnValueChanged(field, note)", "field:GetComponent('InputField').text = 'hey'",
         "hey"},
        {"end edit with table", "panel:AddEndEdit(field, note, Ctx)",
         "local f = field:GetComponent('InputField') EventSystem.current:Click(0, 5, 125) f:EndEdit()", "ctx field"},
        {"click without table or sound", "panel:AddClick(button, note)", "EventSystem.current:Click(0, 5, 165)",
         "sound click false; button"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.registration);
        run(c.fire);
        std::string got = takeLog();
        // Lua prints floats without a fraction: accept either form.
        std::string expected = c.expected;
        // Only the first ".0" is cut, turning "ctx 4.0 slider" into "ctx 4 slider"; that is
        // enough, as no other row contains one.
        if (got != expected) {
            auto at = expected.find(".0");
            if (at != std::string::npos) expected.erase(at, 2);
        }
        EXPECT_EQ(got, expected);
    }
    // Without a context table the slider passes (value, object) and the toggle (object, state).
    auto& slider2 = ui.element("slider2", 200, 0, 100, 20);
    // New widgets are used because the first pair already carries listeners with a table, which
    // would add lines of their own to the log.
    slider2.addComponent<Slider>().maxValue = 10;
    auto& toggle2 = ui.element("toggle2", 200, 40, 20, 20);
    toggle2.addComponent<Toggle>();
    global("slider2", slider2);
    global("toggle2", toggle2);
    run("panel:AddSliderOnValueChanged(slider2, note) panel:AddToggleOnVlaueChanged(toggle2, note)");
    run("slider2:GetComponent('Slider').value = 7 toggle2:GetComponent('Toggle').isOn = true");
    EXPECT_EQ(takeLog(), "7 slider2; toggle2 true");
}

// An object keeps the first click function registered for it until RemoveClick. The last argument
// picks the sound: "-1" plays none, a missing or empty name plays "click", and another name is
// played as given.
TEST_F(UiScripts, ClickRegistrationRulesAndSounds) {
    auto& a = ui.element("a", 0, 0, 50, 50);
    a.addComponent<Button>();
    auto& b = ui.element("b", 100, 0, 50, 50);
    b.addComponent<Button>();
    auto& c = ui.element("c", 200, 0, 50, 50);
    c.addComponent<Button>();
    auto& f = ui.element("f", 300, 0, 50, 50);
    f.addComponent<InputField>();
    global("a", a);
    global("b", b);
    global("c", c);
    global("f", f);
    panel();
    run(R"(
panel:AddClick(a, function(go) note("first", go) end, nil, "-1")
panel:AddClick(a, function(go) note("second", go) end)
panel:AddClick(b, function(ctx, go) note("b", ctx, go) end, Ctx, "")
panel:AddClick(c, function(go) note("c", go) end, nil, "boom")
)");
    // The buttons are 50 wide and start at x 0, 100 and 200, so each point falls in exactly one. b
    // is clicked twice to show that a sound and a call follow every click, not just the first.
    ui.events->Click(0, {10, 10});
    ui.events->Click(0, {110, 10});
    ui.events->Click(0, {110, 10});
    ui.events->Click(0, {210, 10});
    // a logs "first" only, so its second registration was dropped without an error. Each sound
    // comes before the callback of the same click.
    EXPECT_EQ(takeLog(), "first a; sound click false; b ctx b; sound click false; b ctx b; sound boom false; c c");

    // Without the removal this AddClick would be dropped like "second" above, and the old function
    // would still answer.
    run("panel:RemoveClick(a) panel:AddClick(a, function(go) note('rebound', go) end, nil, '-1')");
    ui.events->Click(0, {10, 10});
    EXPECT_EQ(takeLog(), "rebound a");

    // End of editing shares the click map: one input field can have both a text and an end function.
    run(R"(
panel:AddInputFieldOnValueChanged(f, function(t) note("text", t) end)
panel:AddEndEdit(f, function(go) note("end", go) end)
panel:AddEndEdit(a, function(go) note("never", go) end)
local field = f:GetComponent("InputField")
EventSystem.current:Click(0, 310, 10)
field:Type("x")
field:EndEdit()
)");
    // "never" is missing because a already has a click entry in the shared map, so its end-edit
    // registration is dropped before the lack of an InputField could raise an error.
    EXPECT_EQ(takeLog(), "text x; end f");

    auto& plain = ui.element("plain", 400, 0, 50, 50);
    global("plain", plain);
    EXPECT_NE(errorOf("panel:AddClick(plain, note)").find("CUIBase.AddClick: object plain has no Button"), std::string::npos);
    // No error comes even though f has no Button: the map is consulted before the component is
    // looked for.
    run("panel:AddClick(f, note)");  // f is already in the click map through its end-edit registration
    // A click entry does not count here: a is in the click map, yet the missing Slider is still
    // reported.
    EXPECT_NE(errorOf("panel:AddSliderOnValueChanged(a, note)").find("AddSliderOnValueChanged: object a has no Slider"),
              std::string::npos);
    // Removal does look for the Button first, so an entry made through AddEndEdit cannot be taken
    // out this way.
    EXPECT_NE(errorOf("panel:RemoveClick(f)").find("RemoveClick: object f has no Button"), std::string::npos);
    run("panel:AddClick(nil, note)");  // an empty object is ignored
}

// The button is not a child of the panel, so it survives the panel's destruction, and the function
// registered on it must keep working with the panel gone. The sound is silenced to leave only the
// callback in the log.
TEST_F(UiScripts, ListenersOutliveTheirPanel) {
    auto& button = ui.element("button", 0, 0, 50, 50);
    button.addComponent<Button>();
    global("button", button);
    panel();
    run("panel:AddClick(button, function(go) note('still here', go) end, nil, '-1') panel.sceneObject:SetActive(true)");
    ui.engine.step(0.01);
    run("SceneObject.Destroy(panel.sceneObject)");
    // A whole frame passes after Destroy, so a destruction put off to the end of the frame is done
    // before the click.
    ui.engine.step(0.01);
    EXPECT_EQ(takeLog(), "");
    ui.events->Click(0, {10, 10});
    EXPECT_EQ(takeLog(), "still here button");
}

TEST_F(UiScripts, EventSendersForwardPointerEventsToTheirTable) {
    auto& pad = ui.element("pad", 0, 0, 200, 200);
    auto& bare = ui.element("bare", 300, 0, 100, 100);
    auto& btn = ui.element("btn", 500, 0, 100, 100);
    global("pad", pad);
    global("bare", bare);
    global("btn", btn);
    // One handler is generated per event name; n is fixed for each pass of the loop, so every
    // closure logs its own event. Called as methods, the handlers get the table first, then the
    // object and the event data. bare has a sender without a table, and btn a UIButton whose table
    // must stay unused.
    run(R"(
local sender = pad:AddComponent("EventSender")
Pad = { name = "pad-table" }
for _, n in ipairs({ "onPointerDown", "onPointerUp", "onBeginDrag", "onDrag", "onEndDrag" }) do
  Pad[n] = function(self, go, data) note(n, self, go, data.pointerId) end
end
sender.luaTab = Pad
bare:AddComponent("EventSender")
local b = btn:AddComponent("UIButton")
b.luaTab = { onPointerClick = function() note("must not be called") end }
)");
    // Pointer id 3 must reach the handlers unchanged. The 40 unit move is long enough to become a
    // drag, so the single move yields both onBeginDrag and onDrag.
    ui.events->PointerDown(3, {10, 10});
    ui.events->PointerMove(3, {50, 10});
    ui.events->PointerUp(3, {50, 10});
    ui.events->Click(0, {310, 10});
    ui.events->Click(0, {510, 10});
    // onPointerUp comes before onEndDrag on release. The clicks on bare and btn add nothing.
    EXPECT_EQ(takeLog(), "onPointerDown pad-table pad 3; onBeginDrag pad-table pad 3; onDrag pad-table pad 3; "
                         "onPointerUp pad-table pad 3; onEndDrag pad-table pad 3");
    // Handlers are looked up at each event, and a script error is logged without stopping the next event.
    run("Pad.onPointerDown = function() error('handler broke') end Pad.onPointerUp = nil");
    // Declared before the capture, whose callback writes to it by reference, so that the capture
    // is destroyed first.
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    ui.events->Click(0, {10, 10});
    ui.events->Click(0, {10, 10});
    // Each click fails once, in onPointerDown. The removed onPointerUp is skipped silently, so two
    // clicks give exactly two errors.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("handler broke"), std::string::npos);
}

// Makes a restart visible: an object that is switched off and on again ends in the same active
// state, and only the number of OnEnable calls tells the difference.
struct EnableCounter : SceneComponent {
    int enables = 0;
    void OnEnable() override { ++enables; }
};

TEST_F(UiScripts, AnimationEventRestartsTheEffectChild) {
    auto& host = ui.engine.createObject("host");
    auto& eff = ui.engine.createObject("eff", &host);
    auto& counter = eff.addComponent<EnableCounter>();
    auto& anim = host.addComponent<CAnimationEvent>();
    ui.engine.step(0.01);
    // Nothing in the test assigns obj; by the end of the first frame the component has found the
    // child itself. The calls below depend on it, hence the assertion.
    ASSERT_EQ(anim.obj.get(), &eff);
    anim.AnimationEventCallBack("eff");
    anim.AnimationEventCallBack("eff");
    anim.AnimationEventCallBack("EFF");
    anim.AnimationEventCallBack("other");
    // One enable from the child's creation plus one for each of the two "eff" calls. "EFF" and
    // "other" add none, so the name must match exactly, case included.
    EXPECT_EQ(counter.enables, 3);
    EXPECT_TRUE(eff.activeSelf());
}

TEST_F(UiScripts, ProxyBindsAndFiresNamedCallbacks) {
    // initProxy only declares names, and setProxy binds, declaring the name too if it is new, as
    // with "fresh". Binding again replaces both the function and its owner. The table given to
    // invokeProxy is unpacked into the arguments that follow data.
    run(R"(
local o = SceneObject.Create("list")
proxy = o:AddComponent("Proxy")
Owner = { name = "owner" }
proxy:initProxy("onItemShow", "onItemHide")
proxy:setProxy(Owner, "onItemShow", function(self, data, ...) note("show", self, data, select('#', ...), ...) end)
proxy:initProxy("onItemShow")  -- already bound: stays bound
proxy:invokeProxy("onItemShow", "row1", { 7, "x" })
proxy:invokeProxy("onItemShow", "row2", {})
proxy:invokeProxy("onItemHide", "row1", {})  -- declared, unbound: nothing
proxy:setProxy(nil, "fresh", function(self, data) note("fresh", self, data) end)
proxy:invokeProxy("fresh", 5, {})
proxy:setProxy(Owner, "fresh", function(self, data) note("second", data) end)
proxy:invokeProxy("fresh", 6, {})
)");
    // In "show owner row1 2 7 x" the 2 is the count of extra arguments, taken from { 7, "x" }; the
    // empty table gives 0. The unbound onItemHide leaves no entry.
    EXPECT_EQ(takeLog(), "show owner row1 2 7 x; show owner row2 0; fresh nil 5; second 6");
    // Declared but unbound is silent, whereas a name never declared is an error.
    EXPECT_NE(errorOf("proxy:invokeProxy('nope', 1, {})").find("The given key 'nope' was not present"), std::string::npos);
    // One argument and four arguments both match no form of setProxy. The "test:1:" prefix comes
    // from the chunk name that run() passes.
    EXPECT_EQ(errorOf("proxy:setProxy('only')"), "test:1: invalid arguments to method: Proxy.setProxy");
    EXPECT_EQ(errorOf("proxy:setProxy(Owner, 'a', note, 4)"), "test:1: invalid arguments to method: Proxy.setProxy");

    // The host form binds a callback; it runs before any script function.
    run("proxyObject = proxy.sceneObject");
    // The component is fetched as a host pointer; the pop removes only the stack slot, and the
    // global goes on referring to it.
    lua->pushGlobal("proxy");
    Proxy* proxy = Stack<Proxy*>::get(lua->L(), -1);
    lua_pop(lua->L(), 1);
    int hostCalls = 0;
    // The callback takes no parameters, so the nil data and the empty table of the call below do
    // not reach it.
    proxy->setProxy("host", [&] { ++hostCalls; });
    run("proxy:invokeProxy('host', nil, {})");
    EXPECT_EQ(hostCalls, 1);
}

// A scene file authors a scaled pop-up with a masked scroll list; the script reaches the mask, and
// injected pointers hit only what the mask shows, in the pop-up's scaled geometry.
TEST_F(UiScripts, ScenesAuthorMasksThatScriptsReachAndPointersHonour) {
    // Scale 2 about a bottom-left pivot at (100, 100) makes the 200 x 100 pop-up cover x 100 to
    // 500 and y 100 to 300. The viewport stretches over all of it. The row starts at local y -40
    // and is 80 high, so it runs from 100 - 80 = 20 to 100 + 80 = 180, partly below the mask.
    std::string scene = dir.write("popup.json", R"({"objects": [
  {"name": "Popup", "scale": [2, 2, 1], "components": [
     {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                   "anchoredPosition": [100, 100], "sizeDelta": [200, 100]}}],
   "children": [
     {"name": "Viewport", "id": "viewport", "components": [
        {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}},
        {"type": "RectMask"}],
      "children": [
        {"name": "Row", "components": [
           {"type": "UiRect", "fields": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                         "anchoredPosition": [0, -40], "sizeDelta": [200, 80]}},
           {"type": "Image", "fields": {"color": [1, 0, 0]}},
           {"type": "Button"}]}]}]}]})");
    global("canvas", *ui.canvasObject);
    run("scene = '" + scene + "'");
    // The point (150, 50) is inside the row but under the viewport's lower edge, so neither the
    // ray nor the click finds it. Only the click at (150, 150) counts, which is why "row clicked"
    // appears once. The pop-up sits above the mask in the tree and has no clip rectangle.
    run(R"(
local popup = ObjectTemplate.Load(scene):Instantiate(canvas)
local row = popup:FindChild("Viewport/Row")
row:GetComponent("Button").onClick:AddListener(function() note("row clicked") end)
note("mask", popup:FindChild("Viewport"):GetComponent("RectMask") ~= nil)
local clip = RectMask.ClipRectOf(row)
note("clip", clip.min.x, clip.min.y, clip.max.x, clip.max.y)
note("unmasked", RectMask.ClipRectOf(popup) == nil)
-- The row spans screen y 20..180; the viewport 100..300 shows its upper half.
local events = EventSystem.current
note("hit", events:Raycast(150, 150) and events:Raycast(150, 150).name, events:Raycast(150, 50) == nil)
events:Click(0, 150, 50)
events:Click(0, 150, 150)
-- Values are copies: changing a field of one leaves the rectangle as it was until it is assigned.
local rect = row:GetComponent("UiRect")
rect.anchoredPosition.x = 50
note("copy", rect.anchoredPosition.x)
local at = rect.anchoredPosition
at.x = 50
rect.anchoredPosition = at
note("assigned", rect.anchoredPosition.x, rect.rect.min.x)
local added = SceneObject.Create("Extra", popup):AddComponent("RectMask")
note("added", added.sceneObject.name, added.enabled)
)");
    // The final 200 shows the scale at work: an anchored x of 50 moves the left edge to 100 + 50 *
    // 2.
    EXPECT_EQ(takeLog(),
              "mask true; clip 100 100 500 300; unmasked true; hit Row true; row clicked; copy 0; assigned 50 200; added Extra true");
}

// Pooled objects are made by create() and reused; when none is free, fetch() makes an extra that
// drop() unloads and then destroys. The journal records the hooks, so their order is checked along
// with the objects returned.
TEST(Pool, HandsOutTheEarliestFreeObjectAndDestroysExtras) {
    using Item = std::shared_ptr<std::string>;
    int made = 0;
    std::vector<std::string> journal;
    // After the size come the functions that make, destroy, load and unload an object; load runs
    // on every fetch and unload on every drop.
    Pool<Item> pool(
        2, [&] { return std::make_shared<std::string>("o" + std::to_string(++made)); },
        [&](Item i) { journal.push_back("destroy " + *i); }, [&](Item i) { journal.push_back("load " + *i); },
        [&](Item i) { journal.push_back("unload " + *i); });
    pool.create();
    // The declarators are evaluated from left to right, so a is o1, b is o2 and extra is the third
    // object, beyond the pool's size of 2.
    Item a = pool.fetch(), b = pool.fetch(), extra = pool.fetch();
    EXPECT_EQ(*extra, "o3");
    pool.drop(extra);
    pool.drop(b);
    pool.drop(a);
    EXPECT_EQ(*pool.fetch(), "o1");  // earliest made, whatever the drop order
    EXPECT_EQ(journal, (std::vector<std::string>{"load o1", "load o2", "load o3", "unload o3", "destroy o3", "unload o2",
                                                  "unload o1", "load o1"}));
    journal.clear();
    // Only the destroy hook runs here: o1 is not unloaded first, though it was never dropped.
    pool.destroy();  // o1 is still handed out: destroyed too
    EXPECT_EQ(journal, (std::vector<std::string>{"destroy o1", "destroy o2"}));
    EXPECT_EQ(*pool.fetch(), "o4");  // after destroy, only extras

    // A negative size acts as zero, so create() makes nothing and the missing hooks are not
    // needed.
    Pool<Item> negative(-3, [] { return std::make_shared<std::string>("x"); }, {}, {}, {});
    negative.create();
    EXPECT_EQ(negative.pooledCount(), 0u);
    // Constructing a pool without a factory is allowed; the error comes when create() needs it.
    Pool<Item> unset(1, {}, {}, {}, {});
    EXPECT_THROW(unset.create(), std::invalid_argument);
    Item same = std::make_shared<std::string>("same");
    // The pool insists on distinct objects, so a factory returning the same pointer twice is
    // refused. A size of 2 is the smallest that can show it.
    Pool<Item> repeats(2, [&] { return same; }, {}, {}, {});
    EXPECT_THROW(repeats.create(), std::invalid_argument);
}

}  // namespace
}  // namespace tw
