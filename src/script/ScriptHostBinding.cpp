// Script bindings of the script host: the script state, the script manager and the looper component.
#include "script/ScriptHostBinding.h"

#include "platform/binding/ClassBinder.h"
#include "platform/binding/ScriptLooper.h"
#include "script/CLuaManager.h"

namespace tw {

// Makes the script host itself reachable from scripts, so that they can run further code and call
// the same entry points as host code does.
void bindScriptHostClasses() {
    // The leading "=" in the chunk name makes Lua show "DoString" as it stands in error messages,
    // instead of quoting the source text.
    defineClass<ScriptState>("ScriptState")
        .method("DoString", [](ScriptState& s, const std::string& code) { s.doString(code, "=DoString"); })
        .method("DoFile", [](ScriptState& s, const std::string& name) { s.doFile(name); }, doc("Runs a script file of the search path.", {"name"}))
        .describe("The Lua interpreter with the script binding.");
    // Inst returns a pointer to the one host instance, not a copy. GetLuaState is bound as a
    // property, so scripts read it without calling it.
    defineClass<CLuaManager>("CLuaManager")
        .constructor<>()
        .staticProperty("Inst", [] { return &CLuaManager::Inst(); })
        .property("GetLuaState", &CLuaManager::GetLuaState)
        .method("InitStart", &CLuaManager::InitStart)
        .method("Update", &CLuaManager::Update)
        .method("GameQuit", &CLuaManager::GameQuit)
        .method("OnConnectServer", &CLuaManager::OnConnectServer)
        .method("OnDisconnectServer", &CLuaManager::OnDisconnectServer)
        .method("OnUserDisconnectServer", &CLuaManager::OnUserDisconnectServer)
        .method("OnReconnectServer", &CLuaManager::OnReconnectServer)
        .method("OnConnectException", &CLuaManager::OnConnectException)
        .method("PlaySound", &CLuaManager::PlaySound)
        .method("CallLuaFunction", &CLuaManager::CallLuaFunction)
        .describe("The script manager: owns the script state and calls into the scripts.");
    // Declares SceneComponent as its base, so the looper can be handled like other components from
    // scripts.
    defineClass<ScriptLooper>("ScriptLooper", false)
        .base<SceneComponent>()
        .component()
        .describe("Fires the script state's per-frame, after-update and physics-step events.");
}

}  // namespace tw
