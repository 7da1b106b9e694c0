/*
 * Builds a script state, runs the entry script in it and passes host events on to the tables that
 * script provides. InitStart must come first: it fills luaMainTable, which the event methods call,
 * and then luaAudioMgr, which PlaySound calls. Running it again sets the old state aside and
 * starts a fresh one.
 */
#include "script/CLuaManager.h"

#include <utility>

extern "C" {
#include <lua-cjson.h>
}

#include "appcore/CFrameworkUtils.h"
#include "platform/engine/Engine.h"
#include "platform/binding/ScriptLooper.h"

namespace tw {

CLuaManager& CLuaManager::Inst() {
    static CLuaManager instance;
    return instance;
}

void CLuaManager::InitLuaPath() {
    // The standard folder goes in first, so the extra folders are searched after it, in the order
    // of the list.
    lua->addSearchPath(CFrameworkUtils::LuaPath());
    for (const auto& dir : extraSearchPath) lua->addSearchPath(dir);
}

void CLuaManager::InitStart() {
    // The old state is kept, not destroyed, and the move leaves lua empty for the new one.
    if (lua) retired_.push_back(std::move(lua));
    luaMainTable = {};
    luaAudioMgr = {};
    lua = std::make_unique<ScriptState>();
    // Registered before any script runs, so that require("cjson") finds the built-in module.
    lua->preloadModule("cjson", luaopen_cjson);

    InitLuaPath();
    // Exports the classes registered so far (the composition root registers them before the first
    // start), with the converters that let a script function stand for a host callback.
    lua->exportTypes();
    lua->start();

    Engine& engine = Engine::current();
    if (!engine.find(ScriptLooper::ObjectName)) {
        SceneObject& looperObject = engine.createObject(ScriptLooper::ObjectName);
        looperObject.addComponent<ScriptLooper>().bind(*lua);
        engine.keepAcrossSceneLoads(looperObject);
    }

    auto raised = [this] {
        // Dropped first, so a failed start cannot leave the success observer behind for a later
        // one.
        startReturned = nullptr;
        // exchange empties the slot before the call, so the observer runs once and may itself set
        // a new one.
        if (auto observer = std::exchange(startRaised, nullptr)) observer();
    };
    try {
        lua->doFile(EntryScript);
        luaMainTable = lua->table(EntryTable);
        if (!luaMainTable) {
            Log::error(std::string("script global not found: ") + EntryTable);
            Log::error("luaMainTable is nil");
            raised();
            // A missing entry table is logged and ends the start with a normal return; only script
            // errors reach the caller as exceptions.
            return;
        }
        luaMainTable.callMethod("start");
    } catch (...) {
        raised();
        throw;
    }
    startRaised = nullptr;
    // Called outside the try block, so an exception from this observer is not taken for a failed
    // start.
    if (auto observer = std::exchange(startReturned, nullptr)) observer();
    // Asked for only after start has returned, so the scripts can create their audio manager in
    // it. The getter is called without arguments.
    if (ScriptFunction getter = luaMainTable.function("getAudioManager"))
        luaAudioMgr = ScriptTable::from(getter.invoke<ScriptValue>());
}

void CLuaManager::Update() { luaMainTable.callMethod("update"); }
void CLuaManager::GameQuit() { luaMainTable.callMethod("onApplicationQuit"); }
void CLuaManager::OnConnectServer(int netState) { luaMainTable.callMethod("onConnectServer", netState); }
void CLuaManager::OnDisconnectServer(int netState) { luaMainTable.callMethod("onDisconnectServer", netState); }
void CLuaManager::OnUserDisconnectServer(int netState) { luaMainTable.callMethod("onUserDisconnectServer", netState); }
// This name and the next begin with a capital, unlike those above. Lua names are case-sensitive,
// so the spelling must match the scripts.
void CLuaManager::OnReconnectServer(int netState) { luaMainTable.callMethod("OnReconnectServer", netState); }
void CLuaManager::OnConnectException(const std::string& reason) { luaMainTable.callMethod("OnConnectException", reason); }
void CLuaManager::PlaySound(const std::string& name, bool force) { luaAudioMgr.callMethod("playSound", name, force); }

std::optional<ScriptValues> CLuaManager::CallLuaFunction(const std::string& name, const ScriptValues& args) {
    if (!lua) return std::nullopt;
    ScriptFunction fn = lua->function(name);
    if (!fn) {
        Log::error("script function not found: " + name);
        return std::nullopt;
    }
    // args travels as a single array argument and is not spread. A returned 5 gives {5}, a
    // returned table {1, 2} gives {1, 2}, and false gives {false}, since only nil counts as no
    // result.
    ScriptValue first = fn.invoke<ScriptValue>(args);
    if (first.isNil()) return std::nullopt;
    if (ScriptTable table = ScriptTable::from(first)) return table.arrayPart();
    return ScriptValues{first};
}

}  // namespace tw
