#pragma once
// CLuaManager: the single script host. It owns the ScriptState for the life of the process, runs the
// entry script, keeps the entry table "luaMain" and its audio manager, and is the one door through
// which host code calls the scripts by fixed names. A field of the entry table or audio manager is
// looked up at each call; a missing one is skipped silently; a script error comes back as ScriptError.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/binding/ScriptState.h"

namespace tw {

class CLuaManager {
public:
    static constexpr const char* EntryScript = "framework/luaMain.lua";
    static constexpr const char* EntryTable = "luaMain";

    static CLuaManager& Inst();
    CLuaManager() = default;

    ScriptState* GetLuaState() const { return lua.get(); }
    // Makes the state, runs the entry script and calls its start. Throws the script's error.
    void InitStart();
    void Update();
    void GameQuit();
    void OnConnectServer(int netState);
    void OnDisconnectServer(int netState);
    void OnUserDisconnectServer(int netState);
    void OnReconnectServer(int netState);
    void OnConnectException(const std::string& reason);
    void PlaySound(const std::string& name, bool force);
    // Calls the global function at a dotted path with `args` as one array; returns its first result
    // as an array, or nothing when the function is missing or returned nil.
    std::optional<ScriptValues> CallLuaFunction(const std::string& name, const ScriptValues& args);

    ScriptTable luaMainTable;
    ScriptTable luaAudioMgr;
    // Called once, and then cleared, when the entry table's start returns without error (the hot
    // update proves a newly committed file set there). Not called when start raises.
    std::function<void()> startReturned;
    // Called once, and then cleared with startReturned, when the entry script or its start raises
    // (before the error goes on to the caller) or the entry table is missing.
    std::function<void()> startRaised;
    // Absolute folders searched after the script directory (a development run's runtime scripts).
    std::vector<std::string> extraSearchPath;

private:
    void InitLuaPath();
    std::unique_ptr<ScriptState> lua;
    // States of earlier starts stay alive: objects and callbacks may still refer to them.
    std::vector<std::unique_ptr<ScriptState>> retired_;
};

}  // namespace tw
