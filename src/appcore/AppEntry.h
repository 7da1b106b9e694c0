#pragma once
// AppEntry: the part of the application entry (CApp, on the root object "AppObject") that host code
// below the composition root reaches: the running entry, and the two HTTP POST tasks that hand a
// response text to a script function, which CGameUtils starts on it. CApp derives from it and adds the
// start-up and per-frame work that wires the framework together.
#include <string>

#include "platform/binding/ScriptFunction.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/StringMap.h"
#include "platform/engine/WebRequest.h"

namespace tw {

class AppEntry : public SceneComponent {
public:
    // The running entry; nullptr until it starts.
    static AppEntry* running() { return running_.get(); }

    // Makes (does not start) a POST task: luaFunc(response text) on success, luaFunc("") on failure.
    FrameTask GetServerTime(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc);
    // The same task, except that a failure calls nothing.
    FrameTask DownloadGlobalCfg(std::string url, std::string jsonData, StringMap headers, ScriptFunction luaFunc);

protected:
    static Ref<AppEntry> running_;
};

}  // namespace tw
