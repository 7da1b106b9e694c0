// The script manager with real entry scripts in a temporary script directory: start-up, the calls
// into the entry table and the audio manager, calls by dotted name, and failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CApp.h"
#include "platform/engine/Engine.h"
#include "platform/binding/ScriptLooper.h"
#include "app/ExposedClasses.h"
#include "script/CLuaManager.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"

#ifndef TIDEWELL_RUNTIME_LUA_DIR
#error "the tests need the runtime scripts"
#endif

namespace tw {
namespace {

// Runs a real CLuaManager against scripts in a temporary folder. Members are destroyed in reverse
// order, so the manager goes first, then the engine, then the folder.
class LuaManager : public ::testing::Test {
protected:
    void SetUp() override {
        registerExposedClasses();
        engine.application.persistentDataPath = dir.str();
        test::installGame(dir, "luaMain = {}");
    }
    // Has to be called before InitStart, which is when the entry script is run.
    void entry(const std::string& code) { dir.write("tidewell/lua/framework/luaMain.lua", code); }
    // Evaluates any Lua expression by way of the global __r. Because of tostring the value read is
    // a string even for nil or a number. The text is copied before the pop, as Lua need not keep
    // the string once it has left the stack, and the pop leaves the stack balanced.
    std::string global(const std::string& expr) {
        ScriptState& s = *manager.GetLuaState();
        s.doString("__r = tostring(" + expr + ")");
        s.pushGlobal("__r");
        std::string out = lua_tostring(s.L(), -1);
        lua_pop(s.L(), 1);
        return out;
    }

    test::TempDir dir;
    Engine engine;
    CLuaManager manager;
};

// Each handler notes its name and argument in `calls`, so one joined string shows which were
// called and in what order. `start` also notes whether it received luaMain as self, and
// getAudioManager counts its arguments to show that it is called without self.
const char* fullEntry = R"(
local cjson = require "cjson"
calls = {}
local function note(s) table.insert(calls, s) end
luaMain = {}
function luaMain:start() note("start:" .. tostring(self == luaMain)) end
function luaMain.getAudioManager(...) note("getAudioManager:" .. select('#', ...)); return audio end
function luaMain:update() note("update") end
function luaMain:onApplicationQuit() note("quit") end
function luaMain:onConnectServer(s) note("connect:" .. s) end
function luaMain:onDisconnectServer(s) note("disconnect:" .. s) end
function luaMain:onUserDisconnectServer(s) note("user:" .. s) end
function luaMain:onReconnectServer(s) note("lower-case reconnect:" .. s) end
function luaMain:OnConnectException(r) note("exception:" .. r) end
audio = { playSound = function(self, name, force) note("sound:" .. name .. ":" .. tostring(force)) end }
Game = { Rules = { score = function(args) return { #args, args[1] * 10 } end, nothing = function() end } }
encoded = cjson.encode({ 1, 2 })
)";

TEST_F(LuaManager, StartsTheEntryScriptAndCallsItsTable) {
    entry(fullEntry);
    manager.InitStart();
    manager.Update();
    manager.OnConnectServer(101);
    manager.OnDisconnectServer(103);
    manager.OnUserDisconnectServer(105);
    // The script has only onReconnectServer with a small o, and the expected list holds nothing
    // for 104: names are matched by case, and a handler that is not found is passed over.
    manager.OnReconnectServer(104);
    manager.OnConnectException("reset by peer");
    manager.PlaySound("click", true);
    manager.GameQuit();
    EXPECT_EQ(global("table.concat(calls, ',')"),
              "start:true,getAudioManager:0,update,connect:101,disconnect:103,user:105,exception:reset by peer,"
              "sound:click:true,quit");
    EXPECT_EQ(global("encoded"), "[1,2]");
    EXPECT_NE(engine.find(ScriptLooper::ObjectName), nullptr);

    // The arguments reach the script as one table, and the table it returns is spread into the
    // result: #args is 2 and args[1] * 10 is 40.
    auto result = manager.CallLuaFunction("Game.Rules.score", {ScriptValue(4.0), ScriptValue("x")});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->size(), 2u);
    EXPECT_EQ(std::get<double>((*result)[0].value), 2);
    EXPECT_EQ(std::get<double>((*result)[1].value), 40);
    // A function that exists but returns nothing gives no result either, so an empty result alone
    // does not mean that the name is wrong.
    EXPECT_FALSE(manager.CallLuaFunction("Game.Rules.nothing", {}));
    std::vector<std::string> errors;
    // Installed only now, so that the comparison below sees just the output of the call to the
    // missing function.
    LogCapture capture([&](LogLevel, std::string_view t) { errors.emplace_back(t); });
    EXPECT_FALSE(manager.CallLuaFunction("Game.Rules.missing", {}));
    EXPECT_EQ(errors, std::vector<std::string>{"script function not found: Game.Rules.missing"});
}

TEST_F(LuaManager, FrameDriverFiresTheEventTables) {
    entry(R"(
luaMain = {}
frames, after, physics = 0, 0, 0
FrameEvent:Add(function(dt, udt) frames = frames + 1; lastDt = dt end)
AfterUpdateEvent:Add(function() after = after + 1 end)
PhysicsStepEvent:Add(function(step) physics = physics + 1; lastStep = step end)
)");
    manager.InitStart();
    // Each step of 0.02 is expected to fire all three events once, the physics one included, and
    // to hand its length on as dt.
    for (int i = 0; i < 4; ++i) engine.step(0.02);
    EXPECT_EQ(global("frames"), "4");
    EXPECT_EQ(global("after"), "4");
    EXPECT_EQ(global("physics"), "4");
    EXPECT_EQ(global("lastDt"), "0.02");
    // A second start finds the frame driver object and makes no other.
    manager.InitStart();
    // Counted over all roots, because finding the object by name would succeed just as well with
    // two of them.
    int drivers = 0;
    for (const auto& root : engine.roots())
        if (root->name() == ScriptLooper::ObjectName) ++drivers;
    EXPECT_EQ(drivers, 1);
}

TEST_F(LuaManager, MissingPartsAreSkippedSilently) {
    // getAudioManager returns nil and no other handler exists, so each call below has nothing to
    // reach. The test passes if none of them throws.
    entry("luaMain = { getAudioManager = function() end }");
    manager.InitStart();
    manager.Update();
    manager.GameQuit();
    manager.PlaySound("click", false);
    manager.OnConnectException("x");
    SUCCEED();
}

TEST_F(LuaManager, EntryFunctionsMayComeThroughMetatables) {
    // `update` is found only through __index, so a raw lookup in luaMain would miss it. The call
    // still passes luaMain as self, and the counter is stored there: nil counts as 0, then 1, then
    // 2.
    entry(R"(
local Base = {}
function Base:update() self.ticks = (self.ticks or 0) + 1 end
luaMain = setmetatable({}, { __index = Base })
broken = setmetatable({}, { __index = function() error("lookup exploded") end })
)");
    manager.InitStart();
    manager.Update();
    manager.Update();
    EXPECT_EQ(global("luaMain.ticks"), "2");
    ScriptTable broken = manager.GetLuaState()->table("broken");
    // Here the lookup itself raises, before there is a function to call. It must arrive as a
    // ScriptError and leave nothing on the Lua stack.
    EXPECT_THROW(broken.callMethod("anything"), ScriptError);
    EXPECT_EQ(lua_gettop(manager.GetLuaState()->L()), 0);
}

TEST_F(LuaManager, CallByNameIndexesAsLuaDoes) {
    // Mgr finds hello through a table as __index, Deep finds inner through a function as __index,
    // so both kinds are followed, also in the middle of a dotted name.
    entry(R"(
luaMain = {}
local Base = {}
Base.__index = Base
function Base.hello(args) return { args[1] + 1 } end
Mgr = setmetatable({}, Base)
Deep = setmetatable({}, { __index = function(_, k) return k == "inner" and { twice = function(a) return { a[1] * 2 } end } or nil end })
)");
    manager.InitStart();
    auto hello = manager.CallLuaFunction("Mgr.hello", {ScriptValue(41.0)});
    ASSERT_TRUE(hello);
    EXPECT_EQ(std::get<double>(hello->at(0).value), 42);
    auto twice = manager.CallLuaFunction("Deep.inner.twice", {ScriptValue(4.0)});
    ASSERT_TRUE(twice);
    EXPECT_EQ(std::get<double>(twice->at(0).value), 8);
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel, std::string_view t) { errors.emplace_back(t); });
    EXPECT_FALSE(manager.CallLuaFunction("Mgr.goodbye", {}));
    // The chain breaks at `outer`, before the last part, and the message still gives the full
    // name.
    EXPECT_FALSE(manager.CallLuaFunction("Deep.outer.twice", {}));
    EXPECT_EQ(errors, (std::vector<std::string>{"script function not found: Mgr.goodbye",
                                                "script function not found: Deep.outer.twice"}));
    EXPECT_EQ(lua_gettop(manager.GetLuaState()->L()), 0);
}

TEST_F(LuaManager, NoEntryTableIsLoggedAndStartReturns) {
    entry("x = 1");
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    manager.InitStart();
    ASSERT_FALSE(errors.empty());
    // Only the last error is compared, so others may be logged before it.
    EXPECT_EQ(errors.back(), "luaMainTable is nil");
    // Without an entry table these calls have to do nothing rather than throw.
    manager.Update();
    manager.OnConnectServer(101);
}

TEST_F(LuaManager, FailuresEndStartWithTheScriptsError) {
    struct Case {
        const char* name;
        const char* code;  // nullptr: no entry file
        const char* fragment;
    };
    const Case cases[] = {
        {"missing entry file", nullptr, "cannot open framework/luaMain.lua"},
        {"syntax error", "luaMain = {", "luaMain.lua"},
        {"error while running", "error('broken entry')", "broken entry"},
        {"error in start", "luaMain = {} function luaMain:start() error('start failed') end", "start failed"},
        {"error in getAudioManager", "luaMain = { getAudioManager = function() error('no audio') end }", "no audio"},
    };
    // All cases share one manager, so a failed InitStart must leave it able to start again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the first case would find an entry file from the set-up, if one is there.
        // Removing a file that does not exist is no error.
        std::filesystem::remove(dir.path() / "tidewell/lua/framework/luaMain.lua");
        if (c.code) entry(c.code);
        try {
            manager.InitStart();
            ADD_FAILURE() << "no error";
        } catch (const ScriptError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
}

TEST_F(LuaManager, UpdateErrorsCarryTheTraceback) {
    entry("luaMain = {} function luaMain:update() local t = nil; return t.field end");
    manager.InitStart();
    try {
        manager.Update();
        FAIL();
    } catch (const ScriptError& e) {
        // The message and the traceback are kept apart: the first says what went wrong, the second
        // names the script file.
        EXPECT_NE(e.message().find("attempt to index"), std::string::npos);
        EXPECT_NE(e.traceback().find("luaMain.lua"), std::string::npos);
    }
    EXPECT_THROW(manager.Update(), ScriptError);  // still usable: raises again, does not crash
}

}  // namespace
}  // namespace tw
