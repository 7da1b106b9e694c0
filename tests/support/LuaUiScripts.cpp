/*
 * Starts the script manager on a small game in a temporary directory and carries results from Lua
 * to C++ as text through the global `__r`.
 */
#include "support/LuaUiScripts.h"

namespace tw::test {

void LuaUiScripts::SetUp() {
    ui.engine.application.persistentDataPath = dir.str();
    ui.engine.random.setSeed(7);
    // The game must be in place before InitStart() below. In show(), 2.5 is formatted as "2.500"
    // and trimmed to "2.5", while 3 goes from "3.000" through "3." to "3".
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

std::string LuaUiScripts::eval(const std::string& expression) {
    run("__r = show(" + expression + ")");
    lua->pushGlobal("__r");
    // The text is copied before the pop, after which Lua may free its own string.
    std::string out = lua_tostring(lua->L(), -1);
    lua_pop(lua->L(), 1);
    return out;
}

std::string LuaUiScripts::takeLog() {
    run("__r = table.concat(log, ' ') log = {}");
    lua->pushGlobal("__r");
    std::string out = lua_tostring(lua->L(), -1);
    lua_pop(lua->L(), 1);
    return out;
}

std::string LuaUiScripts::errorOf(const std::string& code) {
    try {
        run(code);
    } catch (const ScriptError& e) {
        return e.message();
    }
    return "no error";
}

}  // namespace tw::test
