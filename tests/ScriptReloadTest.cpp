// Reloading changed scripts in a running state, and finding the changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <thread>

#include "platform/engine/FileWatcher.h"
#include "platform/binding/ScriptReloader.h"
#include "support/TempDir.h"

namespace {

using tw::ScriptReloader;
using Outcome = tw::ScriptReloader::Outcome;

// Each test runs on its own copy of the runtime's Lua tree, so scripts can be rewritten and
// removed freely. Members are destroyed in reverse order: the reloader goes before the state it
// was built on, and the directory last.
class ScriptReload : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(TIDEWELL_RUNTIME_LUA_DIR, dir.path(), std::filesystem::copy_options::recursive);
        state.addSearchPath(dir.str());
        state.start();
    }
    // The entry script runs before the reloader is built, so whatever it requires is already
    // loaded by the first reload call.
    void load(const std::string& entry) {
        dir.write("framework/luaMain.lua", entry);
        state.doFile("framework/luaMain.lua");
        reloader = std::make_unique<ScriptReloader>(state, dir.str(), "framework/luaMain.lua");
    }
    // lua_tostring gives null for nil, tables and booleans alike, so "nil" here means "no string
    // or number". The text is copied before the pop, because Lua may free the string once it
    // leaves the stack.
    std::string global(const std::string& name) {
        state.pushGlobal(name);
        std::string out = lua_tostring(state.L(), -1) ? lua_tostring(state.L(), -1) : "nil";
        lua_pop(state.L(), 1);
        return out;
    }

    tw::test::TempDir dir;
    tw::ScriptState state;
    std::unique_ptr<ScriptReloader> reloader;
};

const char* moduleV1 = R"(
local M = {}
local seen = {}
function M.value() return "old" end
function M.note(x) seen[#seen + 1] = x return #seen end
M.limit = 1
return M
)";

// Both bodies differ from V1 in a way that shows where their data comes from: value() reads
// M.limit, so "new 2" needs the new function and the new field, and note() returns ten times the
// length of `seen`.
const char* moduleV2 = R"(
local M = {}
local seen = {}
function M.value() return "new " .. M.limit end
function M.note(x) seen[#seen + 1] = x return #seen * 10 end
M.limit = 2
return M
)";

TEST_F(ScriptReload, HeldOldFunctionsRunTheNewBodyAndTheModuleKeepsItsIdentity) {
    dir.write("game/mod.lua", moduleV1);
    load(R"(
Mod = require "game.mod"
local held = Mod.value
function callHeld() return held() end
holder = { [Mod.value] = "as key", fn = Mod.value }
Mod.note("a")
)");
    // Held by the host: a ScriptFunction and the host callback a script function stands for.
    tw::ScriptFunction hostHeld = state.function("Mod.value");
    // The std::function is made while the Lua function is on the stack and called long after the
    // pop, so it has to keep its own hold on the function.
    state.pushGlobal("Mod.value");
    auto callback = tw::Stack<std::function<std::string()>>::get(state.L(), -1);
    lua_pop(state.L(), 1);
    tw::ScriptTable before = state.table("Mod");
    ASSERT_EQ(hostHeld.invoke<std::string>(), "old");

    dir.write("game/mod.lua", moduleV2);
    auto result = reloader->reload("game/mod.lua");
    ASSERT_EQ(result.outcome, Outcome::Reloaded) << result.message;
    EXPECT_EQ(result.module, "game.mod");
    // At least value and note must have been swapped; the exact count is left open.
    EXPECT_GE(result.replacedFunctions, 2);

    EXPECT_EQ(hostHeld.invoke<std::string>(), "new 2");
    EXPECT_EQ(callback(), "new 2");
    // With `seen` kept, note("b") finds "a" already there and returns 2 * 10 = 20; a fresh table
    // would give 10. The holder check looks up the new Mod.value as a key, so table keys must be
    // rewritten as well as values.
    state.doString(R"(
assert(require("game.mod") == Mod, "package.loaded keeps the old table")
assert(callHeld() == "new 2", "an upvalue holding the old function")
assert(holder.fn() == "new 2" and holder[Mod.value] == "as key", "table values and keys")
-- The module's local table kept its contents: one note before, one now.
assert(Mod.note("b") == 20, "module-level local table kept")
)");
    EXPECT_TRUE(before == state.table("Mod"));
    // The file now holds the text that was just loaded, so a second reload has nothing to apply.
    EXPECT_EQ(reloader->reload("game/mod.lua").outcome, Outcome::Unchanged);
}

TEST_F(ScriptReload, BadEditsKeepTheOldCodeAndReportTheError) {
    dir.write("game/mod.lua", moduleV1);
    load("Mod = require 'game.mod'");
    tw::ScriptFunction hostHeld = state.function("Mod.value");

    // The first text fails to compile, so none of it runs. The second compiles and sets two
    // globals before it raises, so its effects have to be undone.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"local M = {} function M.value( return M", "mod.lua:1:"},
        {"Leaked = 1 Mod = 'replaced' error('fails while loading')", "fails while loading"},
    };
    for (const auto& c : cases) {
        dir.write("game/mod.lua", c.text);
        auto result = reloader->reload("game/mod.lua");
        EXPECT_EQ(result.outcome, Outcome::Failed) << c.text;
        EXPECT_NE(result.message.find(c.expected), std::string::npos) << result.message;
        EXPECT_EQ(hostHeld.invoke<std::string>(), "old");
    }
    EXPECT_EQ(global("Leaked"), "nil") << "the globals a failed reload set are put back";
    state.doString("assert(type(Mod) == 'table' and Mod.value() == 'old')");
    // The file still holds the second bad text. Reloading it fails again instead of counting as
    // unchanged, and the message carries the Lua traceback.
    EXPECT_NE(reloader->reload("game/mod.lua").message.find("stack traceback"), std::string::npos);

    // Back to the text that runs: nothing to do.
    dir.write("game/mod.lua", moduleV1);
    // Unchanged is judged against the last text that loaded successfully, not against the failed
    // edits in between.
    EXPECT_EQ(reloader->reload("game/mod.lua").outcome, Outcome::Unchanged);
    // Deleting the file is only reported: the loaded functions go on working.
    std::filesystem::remove(dir.path() / "game/mod.lua");
    EXPECT_EQ(reloader->reload("game/mod.lua").outcome, Outcome::Deleted);
    EXPECT_EQ(hostHeld.invoke<std::string>(), "old");
    // This file exists but no script has required it, so there is no loaded module to update.
    dir.write("game/later.lua", "return {}");
    EXPECT_EQ(reloader->reload("game/later.lua").outcome, Outcome::NotLoaded);
}

// start() hands the event the function value self.onFrame, not a name to look up. The handler can
// only run new code if the reload also replaces functions held inside the event's own storage.
TEST_F(ScriptReload, TheEntryScriptsGlobalTableKeepsItsStateAndItsHandlersRunTheNewCode) {
    const char* entry = R"(
luaMain = {}
function luaMain:start() self.count = 0 FrameEvent:Add(self.onFrame, self) end
function luaMain:onFrame(dt) self.count = self.count + 1 lastFrame = "v1 " .. self.count end
)";
    load(entry);
    tw::ScriptTable main = state.table("luaMain");
    main.callMethod("start");
    state.doString("FrameEvent:Fire(0.1, 0.1)");
    EXPECT_EQ(global("lastFrame"), "v1 1");

    std::string edited = entry;
    // The five characters replaced are v1, the space and both quotes, so the edited text differs
    // in that literal alone.
    edited.replace(edited.find("\"v1 \""), 5, "\"v2 \"");
    dir.write("framework/luaMain.lua", edited);
    auto result = reloader->reload("framework/luaMain.lua");
    ASSERT_EQ(result.outcome, Outcome::Reloaded) << result.message;
    EXPECT_EQ(result.module, "framework.luaMain");
    state.doString("FrameEvent:Fire(0.1, 0.1)");
    // "v2" shows the new body and 2 the old count carried on. The edited entry script assigns a
    // new luaMain table, yet the global must still be the table that holds count = 1.
    EXPECT_EQ(global("lastFrame"), "v2 2");
    EXPECT_TRUE(main == state.table("luaMain"));
}

TEST(ModuleName, FollowsRequireNames) {
    EXPECT_EQ(ScriptReloader::moduleName("game/counter.lua"), "game.counter");
    EXPECT_EQ(ScriptReloader::moduleName("framework/luaMain.lua"), "framework.luaMain");
    // An init.lua takes the name of its directory.
    EXPECT_EQ(ScriptReloader::moduleName("ui/init.lua"), "ui");
}

class Watcher : public ::testing::TestWithParam<tw::FileWatcher::Mode> {};

// Changes are gathered over several polls and compared as a sorted set, since the two modes may
// report them at different moments and in different order.
TEST_P(Watcher, ReportsEachChangedFileOncePerPoll) {
    tw::test::TempDir dir;
    dir.write("a.lua", "1");
    dir.write("sub/b.lua", "1");
    tw::FileWatcher watcher(dir.str(), GetParam(), std::chrono::milliseconds(0));
    if (GetParam() == tw::FileWatcher::Mode::Automatic) {
#ifdef __linux__
        EXPECT_TRUE(watcher.usesInotify());
#endif
    }
    // Files present when the watcher is built are the baseline, not changes.
    EXPECT_TRUE(watcher.poll().empty());
    // The five writes leave 2 to 6 bytes where there was 1, so the size differs from the baseline
    // even if the time stamp does not.
    for (int i = 0; i < 5; ++i) dir.write("a.lua", std::string(static_cast<std::size_t>(i + 2), 'x'));
    // The directory is new too, so the watcher has to pick up folders created after it started.
    dir.write("sub/deeper/c.lua", "new");
    std::filesystem::remove(dir.path() / "sub/b.lua");
    std::vector<std::string> changed;
    // inotify has them at once; a scan may need a moment for time stamps to differ.
    for (int tries = 0; tries < 100 && changed.size() < 3; ++tries) {
        // A file may turn up in more than one poll while the loop waits for the others, so repeats
        // are dropped. With 100 tries of 10 ms the wait is bounded at about a second.
        for (auto& name : watcher.poll())
            if (std::find(changed.begin(), changed.end(), name) == changed.end()) changed.push_back(name);
        if (changed.size() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"a.lua", "sub/b.lua", "sub/deeper/c.lua"}));
    // Once reported, a change must not be reported again.
    EXPECT_TRUE(watcher.poll().empty());
}

// Both modes have to meet the same expectations.
INSTANTIATE_TEST_SUITE_P(Modes, Watcher, ::testing::Values(tw::FileWatcher::Mode::Automatic, tw::FileWatcher::Mode::Polling));

}  // namespace
