#pragma once
// Engine: the scene, the frame loop and the engine services. One engine runs per process (tests make
// their own); it is installed as the current engine for its lifetime, so that components, scripts
// and web requests reach it as they would reach a game engine's static services.
//
// One frame (`step`): advance time; take the input posted since the last frame (Input); poll web requests; Start pending components; fixed steps
// (FixedUpdate hooks, then the physics step);
// Update; advance tweens; resume FrameTasks; LateUpdate; resume end-of-frame tasks; deferred
// destroys and scene loads; Start the components the frame made or enabled, so that they are
// started before the frame is drawn (their first Update comes with the next frame).
// An exception escaping a hook or a task is logged as an error and the frame goes on; a hook error
// observer (the runner's) sees each hook's exception first and may report it itself.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/engine/EngineService.h"
#include "platform/engine/EngineServices.h"
#include "platform/engine/FrameProfiler.h"
#include "platform/engine/Random.h"
#include "platform/engine/PrefsStore.h"
#include "platform/engine/SceneObject.h"
#include "platform/engine/WebRequest.h"

namespace tw {

class ObjectTemplate;

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine installed by the most recent live Engine; throws std::logic_error when there is none.
    static Engine& current();
    static bool hasCurrent();

    Time time;
    // The wall clock behind time.realtimeSinceStartup, in seconds since the engine's start-up; tests
    // and replays install their own. Empty: the process's steady clock.
    std::function<double()> realClock;
    // The wall clock now: realClock, or the steady clock's seconds since start-up. time.realtimeSinceStartup
    // holds its value at the frame's start; scripts read it live, to time work within a frame.
    double realtimeNow() const;
    Application application;
    Screen screen;
    Input input;
    // The shared random generator (effects, widgets, tween shakes); seed it for replayable runs.
    Random random;
    WebRequestPump& web() { return *web_; }
    // The service of type S (physics, tweens, fonts, render state: see EngineService), made from
    // this engine on first use. S must derive from EngineService and be constructible from Engine&.
    template <class S>
    S& service() {
        if (EngineService* found = findService(typeid(S))) return static_cast<S&>(*found);
        return static_cast<S&>(addService(typeid(S), std::make_unique<S>(*this)));
    }
    // The service of type S if it has been made, else nullptr.
    template <class S>
    S* findService() const {
        return static_cast<S*>(findService(typeid(S)));
    }
    // The process's preferences, the file PrefsFile in the persistent data directory, opened on first use.
    static constexpr const char* PrefsFile = "tidewell-prefs.json";
    PrefsStore& prefs();
    // Keeps `asset` alive until the end of the frame in which `delaySeconds` of game time have
    // passed, then lets it go: the deferred destruction of textures and render textures.
    void releaseLater(std::shared_ptr<const void> asset, double delaySeconds);
    // Bumped by every change of the scene's structure (objects made, destroyed, moved, activated,
    // components added or removed), of UI layout, and of an object's local scale or rotation;
    // caches of derived data compare them.
    std::uint64_t structureVersion = 0;
    std::uint64_t uiLayoutVersion = 0;
    std::uint64_t transformVersion = 0;
    // The UI rectangles whose layout changed, in order: entry i made uiLayoutVersion
    // uiChangesBase + i + 1. A cache that saw layout version v >= uiChangesBase finds every element
    // changed since in the entries from v - uiChangesBase on (and redoes only their subtrees);
    // an older one starts over. The list starts again when it grows past UiChangesKept. Its
    // entries are read only while structureVersion stands, so a destroyed element is never reached.
    static constexpr std::size_t UiChangesKept = 256;
    std::vector<const SceneComponent*> uiChanges;
    std::uint64_t uiChangesBase = 0;

    // Throws std::invalid_argument, making nothing, when the object would nest deeper than
    // SceneObject::MaxDepth.
    SceneObject& createObject(std::string name, SceneObject* parent = nullptr);
    // A root object active in the hierarchy with this name, or else any active object, or nullptr.
    SceneObject* find(std::string_view name) const;
    const std::vector<std::unique_ptr<SceneObject>>& roots() const { return roots_; }
    void keepAcrossSceneLoads(SceneObject& object);

    // Destroys at once: OnDisable and OnDestroy hooks, then the object and its subtree are freed.
    // Must not be called from inside a hook or task of the object being destroyed; use destroy().
    void destroyImmediate(SceneObject& object);
    void destroyImmediate(SceneComponent& component);
    // Destroys at the end of the frame in which `delaySeconds` of game time have passed.
    void destroy(SceneObject& object, double delaySeconds = 0);
    void destroy(SceneComponent& component);

    // Replaces every object not kept across scene loads with the scene's objects. Inside a frame the
    // load happens at the end of that frame.
    void loadScene(std::shared_ptr<const ObjectTemplate> scene);

    // Runs one frame in which `dt` seconds of real time have passed.
    void step(double dt);
    // Delivers the application-quit notification to every running component.
    void deliverApplicationQuit();
    bool inFrame() const { return inFrame_; }

    // Sees every exception that escapes a component's hook (`component` is null for the engine's own
    // per-frame work, such as the tweens) before the engine logs it. Returning true means the
    // observer has reported the error and the engine logs nothing; the frame goes on either way.
    using HookErrorObserver = std::function<bool(const char* hook, SceneComponent* component, const std::exception& error)>;
    void observeHookErrors(HookErrorObserver observer) { hookErrorObserver_ = std::move(observer); }

    // Profiling: off (nullptr) until started; the engine owns the profiler from then on. Hooks are
    // counted under their component's profileSection(), task resumes and web polling under tasks.
    FrameProfiler* profiler() const { return profiler_.get(); }
    FrameProfiler& startProfiling();

private:
    friend class SceneComponent;
    friend class SceneObject;
    enum ListId { UpdateList, LateList, FixedList, TaskList };

    void enlist(SceneComponent& c, ListId list);
    void unlist(SceneComponent& c, ListId list);
    void enlistFrameHooks(SceneComponent& c);
    void compactLists();
    void componentStarted(SceneComponent& c);
    // Runs Start on the components waiting for it; those their Starts enable wait for the next call.
    void startPending(SectionRun& run);
    static constexpr int MaxStartPasses = 8;
    void componentRunning(SceneComponent& c, bool running);
    std::unique_ptr<SceneObject> detach(SceneObject& object);
    EngineService* findService(const std::type_info& type) const;
    EngineService& addService(const std::type_info& type, std::unique_ptr<EngineService> service);
    void runDeferred();
    void applySceneLoad();
    template <class Fn>
    void guarded(const char* what, SceneComponent* component, Fn&& fn);

    std::unique_ptr<WebRequestPump> web_;
    std::unique_ptr<FrameProfiler> profiler_;
    std::unique_ptr<PrefsStore> prefs_;
    // Declared before the scene: services outlive the objects (colliders leave the world as the
    // scene is torn down).
    std::vector<std::pair<const std::type_info*, std::unique_ptr<EngineService>>> services_;
    std::vector<std::unique_ptr<SceneObject>> roots_;
    std::vector<SceneComponent*> lists_[4];
    bool listHoles_ = false;
    std::vector<Ref<SceneComponent>> pendingStart_;
    struct DeferredDestroy {
        Ref<SceneObject> object;
        Ref<SceneComponent> component;
        double at;
    };
    std::vector<DeferredDestroy> deferred_;
    std::vector<std::pair<std::shared_ptr<const void>, double>> deferredReleases_;
    std::shared_ptr<const ObjectTemplate> pendingScene_;
    double fixedAccumulator_ = 0;
    bool inFrame_ = false;
    Engine* previous_ = nullptr;
    HookErrorObserver hookErrorObserver_;
};

}  // namespace tw

#include "platform/engine/Log.h"

namespace tw {

template <class Fn>
void Engine::guarded(const char* what, SceneComponent* component, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        if (hookErrorObserver_ && hookErrorObserver_(what, component, e)) return;
        Log::error(std::string(what) + ": " + e.what());
    }
}

}  // namespace tw
