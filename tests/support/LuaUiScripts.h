#pragma once
// A test fixture for host classes driven from real Lua scripts: a UI tree (UiFixture), a game whose
// entry script defines a few helpers, the script manager started on it, and the frame step with a
// fixed time step. Helpers in Lua: note(...) appends its arguments (objects by name, numbers with
// up to three decimals) to `log`; near(a, b) compares numbers within 1e-3.
#include <gtest/gtest.h>

#include <string>

#include "app/ExposedClasses.h"
#include "platform/engine/Log.h"
#include "script/CLuaManager.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "support/UiFixture.h"

namespace tw::test {

class LuaUiScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ui.engine.application.persistentDataPath = dir.str();
        ui.engine.random.setSeed(7);
        installGame(dir, R"LUA(
log = {}
function show(v)
  if type(v) == "userdata" then return v.name or tostring(v) end
  if type(v) == "number" then
    local s = string.format("%.3f", v):gsub("0+$", ""):gsub("%.$", "")
    return s
  end
  return tostring(v)
end
function note(...)
  local parts = {}
  for i = 1, select('#', ...) do parts[#parts + 1] = show((select(i, ...))) end
  table.insert(log, "(" .. table.concat(parts, ",") .. ")")
end
function near(a, b) return math.abs(a - b) < 1e-3 end
luaMain = {}
)LUA");
        registerExposedClasses();
        CLuaManager::Inst().InitStart();
        lua = CLuaManager::Inst().GetLuaState();
    }

    void run(const std::string& code) { lua->doString(code, "=test"); }
    // The value of a Lua expression, as text.
    std::string eval(const std::string& expression) {
        run("__r = show(" + expression + ")");
        lua->pushGlobal("__r");
        std::string out = lua_tostring(lua->L(), -1);
        lua_pop(lua->L(), 1);
        return out;
    }
    std::string takeLog() {
        run("__r = table.concat(log, ' ') log = {}");
        lua->pushGlobal("__r");
        std::string out = lua_tostring(lua->L(), -1);
        lua_pop(lua->L(), 1);
        return out;
    }
    std::string errorOf(const std::string& code) {
        try {
            run(code);
        } catch (const ScriptError& e) {
            return e.message();
        }
        return "no error";
    }
    // `n` frames of `dt` seconds each.
    void frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) ui.engine.step(dt);
    }

    TempDir dir;
    UiFixture ui;
    ScriptState* lua = nullptr;
};

}  // namespace tw::test
