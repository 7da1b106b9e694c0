#pragma once
// CApp: the application entry, a component on the root object "AppObject". When it starts it sets
// the device behaviour (background running, single touch, no sleep, 60 frames per second), keeps its
// object across scene loads and starts the framework (script host, then resource manager). Every
// frame after that it steps the scripts, then delivers queued network events. On quit it tells the
// scripts. The two HTTP POST tasks that hand a response text to a script function are its AppEntry part.
#include <string>

#include "appcore/AppEntry.h"

namespace tw {

class CApp : public AppEntry {
public:
    // The running entry; nullptr until the component starts.
    static CApp* Inst() { return static_cast<CApp*>(running()); }

    void Start() override;
    void Update() override;
    void OnApplicationQuit() override;

    // Start-up steps from keeping the object across scene loads to starting the framework. A second
    // call is refused: one script state runs per process.
    void Init(const std::string& str);
    // A message from the Android side: "type|param|..." handed to CAdTimingSDK.ListenCallBack.
    void AndroidCallLua(const std::string& param);

    bool isInitFramework = false;

private:
    void StartFramework();
    bool frameworkStarted_ = false;
};

}  // namespace tw
