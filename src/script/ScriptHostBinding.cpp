// Script bindings of the script host, and the registration of every exposed class.
#include "app/AppBinding.h"
#include "effects/EffectsBinding.h"
#include "hotupdate/HotUpdateBinding.h"
#include "native/NativeBinding.h"
#include "net/NetBinding.h"
#include "platform/script/ClassBinder.h"
#include "platform/script/EngineBinding.h"
#include "platform/script/ScriptLooper.h"
#include "platform/ui/UiBinding.h"
#include "script/CLuaManager.h"
#include "script/ExposedClasses.h"
#include "tween/TweenBinding.h"
#include "ui/SmallWidgetsBinding.h"
#include "ui/UiHostBinding.h"
#include "ui/UiListBinding.h"
#include "ui/UiTabsBinding.h"

namespace tw {
namespace {

void bindScriptHost() {
    defineClass<ScriptState>("ScriptState")
        .method("DoString", [](ScriptState& s, const std::string& code) { s.doString(code, "=DoString"); })
        .method("DoFile", [](ScriptState& s, const std::string& name) { s.doFile(name); }, doc("Runs a script file of the search path.", {"name"}))
        .describe("The Lua interpreter with the script binding.");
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
    defineClass<ScriptLooper>("ScriptLooper", false)
        .base<SceneComponent>()
        .component()
        .describe("Fires the script state's per-frame, after-update and physics-step events.");
}

}  // namespace

void registerExposedClasses() {
    // The registrations are the same every time: once per process is enough.
    static bool registered = false;
    if (registered) return;
    registered = true;
    bindEngineTypes();
    bindUiTypes();
    bindAppClasses();
    bindScriptHost();
    bindNetClasses();
    bindUiHostClasses();
    bindUiListClasses();
    bindUiTabsClasses();
    bindNativeClasses();
    bindHotUpdateClasses();
    bindTweenClasses();
    bindSmallWidgetClasses();
    bindEffectsClasses();
}

}  // namespace tw
