#pragma once
// SceneComponent: a behaviour attached to a SceneObject. The engine calls its hooks:
//   Awake        once, when its object is (or first becomes) active in the hierarchy
//   OnEnable     each time it becomes enabled on an active object; OnDisable the reverse
//   Start        once, before its first frame
//   FixedUpdate  on each fixed physics step; Update every frame; LateUpdate after all updates
//   OnDestroy    when destroyed (only if it was awoken); OnApplicationQuit on quit
//   OnTriggerEnter, OnTriggerStay, OnTriggerExit  after a physics step, when a trigger collider of
//                its object begins, goes on, or stops overlapping `other` (see PhysicsWorld.h)
// The component is owned by its SceneObject; scripts and host code hold Ref<> to it. It owns the
// FrameTasks started on it: they run while it lives on an active object and die with it.
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/engine/ComponentPool.h"
#include "platform/engine/EngineObject.h"
#include "platform/engine/FrameTask.h"
#include "platform/engine/FrameProfiler.h"

namespace tw {

class Collider;
class Engine;
class SceneObject;

// Hooks a component type declares itself; the engine only calls the per-frame ones that exist.
enum HookMask : unsigned { HookUpdate = 1, HookLateUpdate = 2, HookFixedUpdate = 4 };

using TaskId = std::uint64_t;

// Kinds a component can declare, so that hot walks over the scene (the UI hit areas) recognise
// components without a dynamic_cast. KindUiMask: a component that clips a UI subtree;
// KindMeshEffect: a component that modifies its object's graphic mesh.
enum ComponentKind : std::uint8_t {
    KindCanvas = 1,
    KindUiRect = 2,
    KindGraphic = 4,
    KindUiMask = 8,
    KindCanvasGroup = 16,
    KindMeshEffect = 32
};

class SceneComponent : public EngineObject {
public:
    SceneComponent() = default;
    ~SceneComponent() override;

    // Components live in size-class pools (see ComponentPool.h).
    static void* operator new(std::size_t size) { return componentPool::allocate(size); }
    static void operator delete(void* memory, std::size_t size) noexcept { componentPool::release(memory, size); }

    SceneObject& sceneObject() const { return *object_; }
    Engine& engine() const;
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    bool isActiveAndEnabled() const { return running_; }

    // Starts `task` at once: it runs to its first wait before this returns. Returns 0 when it already ended.
    TaskId startTask(FrameTask task);
    void stopTask(TaskId id);
    void stopAllTasks();
    bool hasTasks() const { return tasks_ && !tasks_->empty(); }
    bool hasKind(ComponentKind kind) const { return (kinds_ & kind) != 0; }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void FixedUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationQuit() {}
    // Called by ObjectTemplate::instantiate once every authored field of the copy is set, before
    // anything in it awakes: a component that needs more of its stored form than its fields (a list
    // that clones a row template) checks it here, and throwing refuses the whole load.
    virtual void checkStoredForm() const {}
    // The profile section its frame hooks count under.
    virtual ProfileSection profileSection() const { return ProfileSection::EngineHooks; }
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}

    template <class T>
    static constexpr unsigned hooksOf() {
        unsigned mask = 0;
        if (!std::is_same_v<decltype(&T::Update), void (SceneComponent::*)()>) mask |= HookUpdate;
        if (!std::is_same_v<decltype(&T::LateUpdate), void (SceneComponent::*)()>) mask |= HookLateUpdate;
        if (!std::is_same_v<decltype(&T::FixedUpdate), void (SceneComponent::*)()>) mask |= HookFixedUpdate;
        return mask;
    }

protected:
    void declareKind(ComponentKind kind) { kinds_ |= kind; }

private:
    friend class Engine;
    friend class SceneObject;

    struct TaskSlot {
        TaskId id;
        FrameTask task;
        bool running = false;
        bool stopRequested = false;
    };
    // Resumes the tasks that may continue at `moment`; returns false when the component died meanwhile.
    void resumeTasks(FrameTask::Wait moment);
    void eraseFinishedTasks();

    SceneObject* object_ = nullptr;
    unsigned hooks_ = 0;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool running_ = false;  // awoken, enabled and on an object active in the hierarchy
    std::uint8_t kinds_ = 0;
    int slots_[4] = {-1, -1, -1, -1};  // positions in the engine's update, late, fixed and task lists
    // Made on the first task: most components never run one, and a small component keeps the frame
    // loop's memory traffic low.
    std::unique_ptr<std::vector<std::unique_ptr<TaskSlot>>> tasks_;
};

}  // namespace tw
