/*
 * Brings the script framework up once, then drives it frame by frame. Start leads through Init to
 * StartFramework, and isInitFramework opens Update only when all of that has succeeded.
 */
#include "app/CApp.h"

#include "appcore/CAppConst.h"
#include "app/ExposedClasses.h"
#include "native/NativeSdk.h"
#include "net/CNetworkManager.h"
#include "platform/engine/Engine.h"
#include "resources/CResourceManager.h"
#include "script/CLuaManager.h"

namespace tw {
void CApp::Start() {
    Engine& e = engine();
    e.application.runInBackground = true;
    e.input.multiTouchEnabled = false;
    // Set before Init, so that Inst() already answers while the entry script runs.
    running_ = Ref<AppEntry>(this);
    Init("");
}

void CApp::Init(const std::string&) {
    if (frameworkStarted_) {
        Log::error("CApp.Init: the framework is already started");
        return;
    }
    // Set before the start-up work: if that throws, a later Init is still refused.
    frameworkStarted_ = true;
    Engine& e = engine();
    e.keepAcrossSceneLoads(sceneObject());
    e.screen.sleepTimeout = Screen::NeverSleep;
    e.application.targetFrameRate = CAppConst::GameFrameRate;
    StartFramework();
}

void CApp::StartFramework() {
    registerExposedClasses();
    CLuaManager::Inst().InitStart();
    // The resource manager joins the framework here, after the scripts' start function has run.
    CResourceManager::Init();
    // Last on purpose: an exception above leaves it false and Update idle.
    isInitFramework = true;
}

void CApp::Update() {
    if (!isInitFramework) return;
    FrameProfiler* profiler = engine().profiler();
    {
        // The inner block ends this scope before the network one opens, keeping the two timings
        // apart.
        ProfileScope scope(profiler, ProfileSection::ScriptUpdate);
        CLuaManager::Inst().Update();
    }
    ProfileScope scope(profiler, ProfileSection::Network);
    CNetworkManager::Inst().Update();
}

void CApp::OnApplicationQuit() { CLuaManager::Inst().GameQuit(); }

void CApp::AndroidCallLua(const std::string& param) {
    Log::error("adTiming原生的交互接口 : " + param);
    auto fields = splitFields(param);
    Log::error("Pellum " + std::to_string(fields.size()));
    // A message with fewer than two fields is dropped; fields after the second are ignored.
    if (fields.size() < 2) return;
    CAdTimingSDK::ListenCallBack(fields[0], fields[1]);
    Log::error("adTiming原生的交互接口---" + fields[1]);
}

}  // namespace tw
