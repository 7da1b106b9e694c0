// The runtime scripts' frame events: every handler runs protected, a failing one is logged with its
// traceback and the others still run; handlers added or removed while firing follow one rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/Log.h"
#include "platform/binding/ScriptState.h"

#ifndef TIDEWELL_RUNTIME_LUA_DIR
#error "the tests need the runtime scripts"
#endif

namespace tw {
namespace {

// Runs small Lua scripts against the global event objects of the runtime scripts and checks which
// handlers ran, in what order and what was logged. Each test gets a new ScriptState that knows the
// script directory before it starts. The scripts append to a global table `ran`, which eval reads
// back as text, while the log capture gathers error lines in `errors`.
class FrameEvents : public ::testing::Test {
protected:
    void SetUp() override {
        state.addSearchPath(TIDEWELL_RUNTIME_LUA_DIR);
        state.start();
    }
    std::string eval(const std::string& expr) {
        state.doString("__r = tostring(" + expr + ")");
        state.pushGlobal("__r");
        // The characters belong to the Lua string, so they are copied before the pop lets go of
        // it.
        std::string out = lua_tostring(state.L(), -1);
        lua_pop(state.L(), 1);
        return out;
    }

    ScriptState state;
    std::vector<std::string> errors;
    // Declared after `errors`, so it is destroyed first and never writes to a vector that is gone.
    LogCapture capture{[this](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
    }};
};

TEST_F(FrameEvents, AFailingHandlerIsLoggedWithItsTracebackAndTheOthersStillRun) {
    state.doString(R"(
ran = {}
FrameEvent:Add(function(dt) ran[#ran + 1] = "first:" .. dt end)
local function explode() error("boom") end
FrameEvent:Add(function() explode() end)
local owner = { name = "third" }
FrameEvent:Add(function(self, dt) ran[#ran + 1] = self.name .. ":" .. dt end, owner)
)", "=handlers.lua");
    state.doString("FrameEvent:Fire(0.5)");
    // Calling the event is the same as Fire. Each of the two firings hits the failing handler
    // once, hence two errors.
    state.doString("FrameEvent(0.25)");
    EXPECT_EQ(eval("table.concat(ran, ',')"), "first:0.5,third:0.5,first:0.25,third:0.25");
    ASSERT_EQ(errors.size(), 2u);
    const std::string& e = errors[0];
    EXPECT_EQ(e.rfind("FrameEvent handler failed: handlers.lua:4: boom", 0), 0u) << e;
    EXPECT_NE(e.find("stack traceback:"), std::string::npos) << e;
    EXPECT_NE(e.find("in function 'explode'"), std::string::npos) << e;
    EXPECT_EQ(lua_gettop(state.L()), 0);
}

TEST_F(FrameEvents, HandlersAddedWhileFiringRunFromTheNextFiringAndRemovedOnesStopAtOnce) {
    state.doString(R"(
ran = {}
local function note(s) ran[#ran + 1] = s end
local later, victim, once
function later() note("later") end
function victim() note("victim") end
function once() note("once"); AfterUpdateEvent:Remove(once) end
AfterUpdateEvent:Add(function()
  note("adder")
  if not added then added = true; AfterUpdateEvent:Add(later) end
  AfterUpdateEvent:Remove(victim)
end)
AfterUpdateEvent:Add(once)
AfterUpdateEvent:Add(victim)
)");
    EXPECT_EQ(eval("AfterUpdateEvent:Count()"), "3");
    state.doString("AfterUpdateEvent:Fire() ran[#ran + 1] = '|' AfterUpdateEvent:Fire()");
    // In the first firing the adder appends later and removes victim before its turn, and once
    // removes itself after noting. The second firing finds only adder and later.
    EXPECT_EQ(eval("table.concat(ran, ',')"), "adder,once,|,adder,later");
    EXPECT_EQ(eval("AfterUpdateEvent:Count()"), "2");
    EXPECT_EQ(eval("AfterUpdateEvent:Remove(function() end)"), "false");
    EXPECT_TRUE(errors.empty());
}

TEST_F(FrameEvents, AFiringInsideAFiringSeesTheSameRule) {
    state.doString(R"(
ran = {}
local depth = 0
local function second() ran[#ran + 1] = "second@" .. depth end
PhysicsStepEvent:Add(function()
  ran[#ran + 1] = "first@" .. depth
  if depth == 0 then
    depth = 1
    PhysicsStepEvent:Remove(second)
    PhysicsStepEvent:Fire()
    depth = 0
  end
end)
PhysicsStepEvent:Add(second)
)");
    state.doString("PhysicsStepEvent:Fire()");
    EXPECT_EQ(eval("table.concat(ran, ',')"), "first@0,first@1");
    EXPECT_EQ(eval("PhysicsStepEvent:Count()"), "1");
    // The removed handler leaves no empty slot in the array once the outer firing has ended.
    EXPECT_EQ(eval("#PhysicsStepEvent.handlers"), "1");
}

}  // namespace
}  // namespace tw
