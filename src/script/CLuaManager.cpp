#include "script/CLuaManager.h"

#include <utility>

extern "C" {
#include <lua-cjson.h>
}

#include "app/CFrameworkUtils.h"
#include "platform/engine/Engine.h"
#include "platform/script/ScriptLooper.h"
#include "script/ExposedClasses.h"

namespace tw {

CLuaManager& CLuaManager::Inst() {
    static CLuaManager instance;
    return instance;
}

void CLuaManager::InitLuaPath() {
    lua->addSearchPath(CFrameworkUtils::LuaPath());
    for (const auto& dir : extraSearchPath) lua->addSearchPath(dir);
}

void CLuaManager::InitStart() {
    if (lua) retired_.push_back(std::move(lua));
    luaMainTable = {};
    luaAudioMgr = {};
    lua = std::make_unique<ScriptState>();
    lua_State* L = lua->L();

    // cjson is opened without any file and stored among the loaded modules, so require finds it.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    luaopen_cjson(L);
    lua_setfield(L, -2, "cjson");
    lua_pop(L, 1);

    InitLuaPath();
    // Host classes, and the converters that let a script function stand for a host callback, are
    // part of the registered types: every callback parameter accepts a Lua function.
    registerExposedClasses();
    lua->exportTypes();
    lua->start();

    Engine& engine = Engine::current();
    if (!engine.find(ScriptLooper::ObjectName)) {
        SceneObject& looperObject = engine.createObject(ScriptLooper::ObjectName);
        looperObject.addComponent<ScriptLooper>().bind(*lua);
        engine.keepAcrossSceneLoads(looperObject);
    }

    lua->doFile(EntryScript);
    luaMainTable = lua->table(EntryTable);
    if (!luaMainTable) {
        Log::error(std::string("script global not found: ") + EntryTable);
        Log::error("luaMainTable is nil");
        return;
    }
    luaMainTable.callMethod("start");
    if (auto observer = std::exchange(startReturned, nullptr)) observer();
    if (ScriptFunction getter = luaMainTable.function("getAudioManager")) {
        int top = lua_gettop(L);
        auto result = getter.invoke<ScriptValue>();
        if (auto* ref = std::get_if<ScriptRef>(&result.value)) {
            ref->push(L);
            if (lua_istable(L, -1)) luaAudioMgr = ScriptTable(L, -1);
        }
        lua_settop(L, top);
    }
}

void CLuaManager::Update() { luaMainTable.callMethod("update"); }
void CLuaManager::GameQuit() { luaMainTable.callMethod("onApplicationQuit"); }
void CLuaManager::OnConnectServer(int netState) { luaMainTable.callMethod("onConnectServer", netState); }
void CLuaManager::OnDisconnectServer(int netState) { luaMainTable.callMethod("onDisconnectServer", netState); }
void CLuaManager::OnUserDisconnectServer(int netState) { luaMainTable.callMethod("onUserDisconnectServer", netState); }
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
    lua_State* L = lua->L();
    int top = lua_gettop(L);
    ScriptValue first = fn.invoke<ScriptValue>(args);
    std::optional<ScriptValues> out;
    if (auto* ref = std::get_if<ScriptRef>(&first.value)) {
        ref->push(L);
        if (lua_istable(L, -1)) {
            out = ScriptValues{};
            int n = static_cast<int>(lua_objlen(L, -1));
            for (int i = 1; i <= n; ++i) {
                lua_rawgeti(L, -1, i);
                out->push_back(ScriptValue::fromStack(L, -1));
                lua_pop(L, 1);
            }
        } else {
            out = ScriptValues{first};
        }
    } else if (!first.isNil()) {
        out = ScriptValues{first};
    }
    lua_settop(L, top);
    return out;
}

}  // namespace tw
