/*
 * Runs each script load as a FrameTask on the manager component. The static entry points check
 * their input, find the manager through inst and hand a task to startTask. The task waits for the
 * platform's bundle load or web request, logs a failure, and then calls the script function
 * whether or not the load worked. Init has to run before the static loads, because Awake is what
 * sets inst.
 */
#include "resources/CResourceManager.h"

#include <stdexcept>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/ResourceBundle.h"
#include "platform/engine/WebRequest.h"

namespace tw {

Ref<CResourceManager> CResourceManager::inst;

// The newest component wins: a second manager takes the place of the first in inst.
void CResourceManager::Awake() { inst = Ref<CResourceManager>(this); }

void CResourceManager::Init() {
    Engine& e = Engine::current();
    SceneObject& object = e.createObject("CResourceManager");
    object.addComponent<CResourceManager>();
    e.keepAcrossSceneLoads(object);
}

CResourceManager& CResourceManager::requireInst(const char* operation) {
    CResourceManager* m = inst.get();
    if (!m) throw std::runtime_error(std::string("CResourceManager.") + operation + ": the resource manager does not exist yet");
    return *m;
}

void CResourceManager::LoadResByAsync(const std::string& path, ScriptFunction luaFunc, ScriptTable lt) {
    CResourceManager& m = requireInst("LoadResByAsync");
    // The task receives its own copy of the path, since it goes on running after the caller's
    // string may be gone.
    m.startTask(m.LoadFromFileByAsync(path, std::move(luaFunc), std::move(lt)));
}

void CResourceManager::requireLoadInfo(const CLoadInfo* loadInfo, const char* operation) {
    if (!loadInfo) throw std::invalid_argument(std::string("CResourceManager.") + operation + ": loadInfo is nil");
}

void CResourceManager::LoadLocalImage(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc, ScriptTable lt) {
    // Tested before the manager is looked up, so a nil record is reported as such even when there
    // is no manager.
    requireLoadInfo(loadInfo.get(), "LoadLocalImage");
    CResourceManager& m = requireInst("LoadLocalImage");
    m.startTask(m.LoadLocalImageByRequest(std::move(loadInfo), std::move(luaFunc), std::move(lt)));
}

FrameTask CResourceManager::LoadFromFileByAsync(std::string path, ScriptFunction luaFunc, ScriptTable lt) {
    ResourceBundleLoad load = ResourceBundleLoad::start(path);
    co_await load;
    // A file without a loadable bundle still completes; the scripts find no bundle on the operation.
    if (!load.bundle()) Log::error(load.error());
    if (!luaFunc) co_return;
    if (lt)
        luaFunc.call(lt, load);
    else
        luaFunc.call(load);
}

FrameTask CResourceManager::LoadLocalImageByRequest(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc,
                                                    ScriptTable lt) {
    // Checked here, not in the task's body: a task's body first runs when the task is stepped.
    requireLoadInfo(loadInfo.get(), "LoadLocalImageByRequest");
    return fetchImage(std::move(loadInfo), std::move(luaFunc), std::move(lt));
}

FrameTask CResourceManager::fetchImage(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc, ScriptTable lt) {
    WebRequest request = WebRequest::get(loadInfo->filePath);
    co_await request;
    if (request.failed()) {
        Log::error("Pellum " + loadInfo->filePath);
        Log::error("Pellum Load local image error : " + request.error());
        // bytes keeps whatever it held before, so a script must look at isError before it reads
        // bytes.
        loadInfo->isError = true;
    } else {
        // Written on success too, so a record used again after a failure loses its old flag.
        loadInfo->isError = false;
        loadInfo->bytes = ScriptBytes{request.text()};
    }
    if (luaFunc) {
        if (lt)
            luaFunc.call(lt, loadInfo);
        else
            luaFunc.call(loadInfo);
    }
}

}  // namespace tw
