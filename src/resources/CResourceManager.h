#pragma once
// CResourceManager: runs the scripts' asynchronous loads as FrameTasks on its own persistent
// component, so loads go on across scene loads: a ResourceBundle from a file, and the bytes of a
// local image (or any file or URL a WebRequest fetches) into a CLoadInfo record. Each load is
// independent: no queue, cache, de-duplication or cancellation; results reach the scripts on the
// main thread in the order the loads complete.
// Ownership: the component belongs to its scene object "CResourceManager"; `inst` is a weak
// reference. CLoadInfo records are shared with the scripts (shared_ptr): the callback receives the
// very record it was given.
#include <memory>
#include <string>

#include "platform/engine/SceneComponent.h"
#include "platform/binding/ScriptFunction.h"

namespace tw {

struct CLoadInfo {
    std::string fileName;
    std::string filePath;
    std::string otherInfo;
    ScriptBytes bytes;
    bool isError = false;
};

class CResourceManager : public SceneComponent {
public:
    // The manager; set by each new component when it is created (Awake).
    static Ref<CResourceManager> inst;

    void Awake() override;

    // Makes the object "CResourceManager" with a manager on it, kept across scene loads.
    static void Init();
    // Start the loads below as tasks on `inst`; throw std::runtime_error when there is no manager yet.
    // Both may go without a function: the load then calls nothing when it completes.
    static void LoadResByAsync(const std::string& path, ScriptFunction luaFunc, ScriptTable lt);
    // Throws std::invalid_argument for a nil loadInfo before any task starts.
    static void LoadLocalImage(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc, ScriptTable lt);

    // The bundle load: waits for the platform's load of `path`, then luaFunc([lt,] operation).
    FrameTask LoadFromFileByAsync(std::string path, ScriptFunction luaFunc, ScriptTable lt);
    // The image load: fetches loadInfo.filePath, fills bytes and isError, then luaFunc([lt,] loadInfo).
    // Throws std::invalid_argument for a nil loadInfo when the task is made.
    FrameTask LoadLocalImageByRequest(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc, ScriptTable lt);

private:
    static CResourceManager& requireInst(const char* operation);
    static void requireLoadInfo(const CLoadInfo* loadInfo, const char* operation);
    FrameTask fetchImage(std::shared_ptr<CLoadInfo> loadInfo, ScriptFunction luaFunc, ScriptTable lt);
};

}  // namespace tw
