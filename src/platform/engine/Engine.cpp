/*
 * Owns the scene and drives it frame by frame. step() walks lists of component pointers in which
 * each component remembers its own slot; one that leaves mid-frame only blanks its entry, and
 * compactLists closes the gaps after the loops. componentRunning and startPending feed those
 * lists, which puts OnEnable before Start and Start before the first Update. Destroys queued by
 * destroy() and scene loads asked for inside a frame wait until its hooks and tasks have run.
 * Hooks may change the scene while it is being walked, so the code holds Refs and checks them
 * again after each call out.
 */
#include "platform/engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

#include "platform/engine/ObjectTemplate.h"

namespace tw {
namespace {

Engine* currentEngine = nullptr;

std::chrono::steady_clock::time_point& startClock() {
    static auto start = std::chrono::steady_clock::now();
    return start;
}

// Visits a parent before its children. The size is read again on each pass, so a callback may
// append children without breaking the walk.
void forEachObject(SceneObject& object, const std::function<void(SceneObject&)>& fn) {
    fn(object);
    for (std::size_t i = 0; i < object.children().size(); ++i) forEachObject(*object.children()[i], fn);
}

}  // namespace

Engine::Engine()
    : web_(std::make_unique<WebRequestPump>()), previous_(currentEngine) {
    currentEngine = this;
    startClock() = std::chrono::steady_clock::now();
    random.setSeed(static_cast<std::uint64_t>(startClock().time_since_epoch().count()));
}

Engine::~Engine() {
    // Services end their work first (tweens end without completing: their setters and callbacks
    // refer to the scene).
    for (auto& [type, service] : services_) service->beforeTeardown();
    // Objects are torn down without hooks: the process is ending or the test is over.
    roots_.clear();
    while (!services_.empty()) services_.pop_back();
    // Restored last, so destructors run by this body can still reach the engine through current().
    // Nested engines must therefore end in the reverse order of their creation.
    currentEngine = previous_;
}

PrefsStore& Engine::prefs() {
    // The path is read on the first call only; a later change of persistentDataPath does not move
    // the store.
    if (!prefs_) prefs_ = std::make_unique<PrefsStore>(application.persistentDataPath + "/" + PrefsFile);
    return *prefs_;
}

Engine& Engine::current() {
    if (!currentEngine) throw std::logic_error("no engine is running");
    return *currentEngine;
}

bool Engine::hasCurrent() { return currentEngine != nullptr; }

EngineService* Engine::findService(const std::type_info& type) const {
    // Compares the type_info objects by value, because one type may have several of them at
    // different addresses across shared libraries.
    for (const auto& [t, service] : services_)
        if (*t == type) return service.get();
    return nullptr;
}

EngineService& Engine::addService(const std::type_info& type, std::unique_ptr<EngineService> service) {
    // A service that asks for another in its constructor is appended after it, and so is destroyed
    // before it. The heap allocation keeps returned references valid when the vector grows.
    services_.emplace_back(&type, std::move(service));
    return *services_.back().second;
}

SceneObject& Engine::createObject(std::string name, SceneObject* parent) {
    // Checked before anything changes, so a throw leaves the scene and structureVersion as they
    // were.
    SceneObject::requireNestingFits(parent, 1, name);
    ++structureVersion;
    auto object = std::make_unique<SceneObject>(*this, std::move(name));
    SceneObject& ref = *object;
    ref.parent_ = parent;
    if (parent) {
        parent->children_.push_back(std::move(object));
    } else {
        roots_.push_back(std::move(object));
    }
    // Done once the object is linked in. A root has no parent to inherit from and counts as being
    // under an active one.
    ref.refreshActive(parent ? parent->activeInHierarchy() : true);
    return ref;
}

SceneObject* Engine::find(std::string_view name) const {
    std::function<SceneObject*(SceneObject&)> search = [&](SceneObject& o) -> SceneObject* {
        // An inactive object ends the search of its whole subtree, as nothing below it can be
        // active in the hierarchy.
        if (!o.activeInHierarchy()) return nullptr;
        if (o.name() == name) return &o;
        for (const auto& child : o.children())
            if (auto* hit = search(*child)) return hit;
        return nullptr;
    };
    for (const auto& root : roots_)
        if (auto* hit = search(*root)) return hit;
    return nullptr;
}

void Engine::keepAcrossSceneLoads(SceneObject& object) {
    // applySceneLoad looks at the flag on roots only; left under its parent, the object would be
    // destroyed along with it.
    if (object.parent()) object.setParent(nullptr);
    object.persistent_ = true;
}

std::unique_ptr<SceneObject> Engine::detach(SceneObject& object) {
    auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& p) { return p.get() == &object; });
    if (it == siblings.end()) throw std::logic_error("scene object " + object.name() + " is not in the scene");
    // Ownership is taken before the erase, which would otherwise free the object. A caller that
    // drops the result destroys it.
    auto owned = std::move(*it);
    siblings.erase(it);
    return owned;
}

void Engine::destroyImmediate(SceneObject& object) {
    ++structureVersion;
    // The hooks below may destroy this same object in a nested call. The Ref reveals that, and the
    // outer call then stops before touching freed memory.
    Ref<SceneObject> ref(&object);
    object.refreshActive(false);
    if (!ref) return;
    forEachObject(object, [&](SceneObject& o) {
        for (std::size_t i = 0; i < o.components_.size(); ++i) {
            SceneComponent& c = *o.components_[i];
            if (c.awoken_ && c.isAlive()) guarded("OnDestroy", &c, [&] { c.OnDestroy(); });
        }
    });
    if (!ref) return;
    // Marked after every OnDestroy has run, so those hooks can still follow Refs to the subtree's
    // objects, and before anything is freed.
    forEachObject(object, [](SceneObject& o) { o.markDestroyed(); });
    detach(object).reset();
}

void Engine::destroyImmediate(SceneComponent& component) { component.sceneObject().destroyComponent(component); }

void Engine::destroy(SceneObject& object, double delaySeconds) {
    // The due time is in scaled game time: a delay of 0.5 asked for at 2.0 falls due at the end of
    // the first frame whose time reaches 2.5, and a timeScale of 0 holds it back.
    deferred_.push_back({Ref<SceneObject>(&object), {}, time.time + delaySeconds});
}

void Engine::destroy(SceneComponent& component) { deferred_.push_back({{}, Ref<SceneComponent>(&component), time.time}); }

void Engine::loadScene(std::shared_ptr<const ObjectTemplate> scene) {
    // A second request in the same frame replaces the first; only the last scene is loaded.
    pendingScene_ = std::move(scene);
    if (!inFrame_) applySceneLoad();
}

void Engine::applySceneLoad() {
    if (!pendingScene_) return;
    // Taken out of the member first, so that a load requested by a hook during this one is kept as
    // a new request. Inside a frame it waits for the end of the next.
    auto scene = std::move(pendingScene_);
    // Collected beforehand because destroying changes roots_, and as Refs because one root's hooks
    // may destroy another.
    std::vector<Ref<SceneObject>> doomed;
    for (const auto& root : roots_)
        if (!root->persistent_) doomed.emplace_back(root.get());
    for (auto& ref : doomed)
        if (auto* o = ref.get()) destroyImmediate(*o);
    scene->instantiate(*this, nullptr);
}

void Engine::releaseLater(std::shared_ptr<const void> asset, double delaySeconds) {
    if (asset) deferredReleases_.emplace_back(std::move(asset), time.time + std::max(0.0, delaySeconds));
}

void Engine::runDeferred() {
    // Erasing drops only the engine's share of the asset. The small tolerance absorbs rounding in
    // the summed frame times.
    if (!deferredReleases_.empty())
        std::erase_if(deferredReleases_, [&](const auto& r) { return r.second <= time.time + 1e-12; });
    if (deferred_.empty()) return;
    // Due entries are moved out before any hook runs, since an OnDestroy that calls destroy()
    // appends to deferred_. Such new entries wait for the next frame, and an object queued twice
    // is skipped the second time.
    std::vector<DeferredDestroy> due;
    std::erase_if(deferred_, [&](DeferredDestroy& d) {
        if (d.at > time.time + 1e-12) return false;
        due.push_back(std::move(d));
        return true;
    });
    for (auto& d : due) {
        if (auto* o = d.object.get()) destroyImmediate(*o);
        if (auto* c = d.component.get()) destroyImmediate(*c);
    }
}

void Engine::enlist(SceneComponent& c, ListId list) {
    // A slot of -1 means not listed, so enlisting twice does nothing and the component's hook runs
    // once per pass.
    if (c.slots_[list] >= 0) return;
    c.slots_[list] = static_cast<int>(lists_[list].size());
    lists_[list].push_back(&c);
}

void Engine::unlist(SceneComponent& c, ListId list) {
    int slot = c.slots_[list];
    if (slot < 0) return;
    // Blanked rather than erased: the loops in step() go by index, and shifting the entries would
    // make them skip a component.
    lists_[list][static_cast<std::size_t>(slot)] = nullptr;
    c.slots_[list] = -1;
    listHoles_ = true;
}

void Engine::enlistFrameHooks(SceneComponent& c) {
    if (c.hooks_ & HookUpdate) enlist(c, UpdateList);
    if (c.hooks_ & HookLateUpdate) enlist(c, LateList);
    if (c.hooks_ & HookFixedUpdate) enlist(c, FixedList);
}

// Must run outside the list loops, as it moves entries. [A, null, C] becomes [A, C], with C's slot
// going from 2 to 1. Components whose tasks have all ended are dropped here too.
void Engine::compactLists() {
    for (auto* c : lists_[TaskList])
        if (c && !c->hasTasks()) unlist(*c, TaskList);
    if (!listHoles_) return;
    for (int id = 0; id < 4; ++id) {
        auto& list = lists_[id];
        std::size_t j = 0;
        for (auto* c : list)
            if (c) {
                c->slots_[id] = static_cast<int>(j);
                list[j++] = c;
            }
        list.resize(j);
    }
    listHoles_ = false;
}

void Engine::componentRunning(SceneComponent& c, bool running) {
    if (c.running_ == running) return;
    // Set before the hook, so a nested call asking for the same state returns at once.
    c.running_ = running;
    if (running) {
        Ref<SceneComponent> ref(&c);
        guarded("OnEnable", &c, [&] { c.OnEnable(); });
        // OnEnable may have destroyed or disabled the component; going on would list a dead or
        // stopped one.
        if (!ref || !c.running_) return;
        // A component joins the frame lists once started, so the frame loop needs no started check.
        if (c.started_)
            enlistFrameHooks(c);
        else
            pendingStart_.emplace_back(&c);
    } else {
        // Unlisted before OnDisable, so no frame hook follows it. The task list is not touched
        // here.
        unlist(c, UpdateList);
        unlist(c, LateList);
        unlist(c, FixedList);
        guarded("OnDisable", &c, [&] { c.OnDisable(); });
    }
}

void Engine::step(double dt) {
    inFrame_ = true;
    ++time.frameCount;
    time.unscaledDeltaTime = dt;
    time.unscaledTime += dt;
    // The clamp applies before scaling: a dt of 0.5 gives a deltaTime of 1/3 at the default
    // settings, while unscaledTime still advances by 0.5.
    time.deltaTime = std::min(dt, time.maximumDeltaTime) * time.timeScale;
    time.time += time.deltaTime;
    time.realtimeSinceStartup = realClock ? realClock()
                                          : std::chrono::duration<double>(std::chrono::steady_clock::now() - startClock()).count();

    // Hooks count under their component's section, web polling and task resumes under tasks;
    // consecutive calls of one section are timed together.
    input.beginFrame();
    SectionRun run(profiler_.get());
    if (run) run.at(ProfileSection::Tasks);
    web_->poll();

    startPending(run);

    fixedAccumulator_ += time.deltaTime;
    // A deltaTime of 0.05 with steps of 0.02 runs two steps and carries 0.01 over to the next
    // frame. The tolerance counts a step that rounding left just short.
    for (int steps = 0; fixedAccumulator_ + 1e-9 >= time.fixedDeltaTime && steps < 16; ++steps) {
        fixedAccumulator_ -= time.fixedDeltaTime;
        auto& fixed = lists_[FixedList];
        // The count is fixed before the pass, so components enlisted by a hook wait for the next
        // pass. Indexing stays valid if the vector reallocates meanwhile.
        for (std::size_t i = 0, n = fixed.size(); i < n; ++i)
            if (SceneComponent* c = fixed[i]) {
                if (run) run.at(c->profileSection());
                guarded("FixedUpdate", c, [&] { c->FixedUpdate(); });
            }
        for (std::size_t i = 0; i < services_.size(); ++i) {
            EngineService& service = *services_[i].second;
            if (run) run.at(service.profileSection());
            guarded(service.serviceName(), nullptr, [&] { service.fixedStep(time.fixedDeltaTime); });
        }
    }
    // After the cap of 16 steps, a backlog of more than one step is dropped, so a slow frame does
    // not load the following ones.
    if (fixedAccumulator_ > time.fixedDeltaTime) fixedAccumulator_ = 0;

    auto& update = lists_[UpdateList];
    for (std::size_t i = 0, n = update.size(); i < n; ++i)
        if (SceneComponent* c = update[i]) {
            if (run) run.at(c->profileSection());
            guarded("Update", c, [&] { c->Update(); });
        }

    for (std::size_t i = 0; i < services_.size(); ++i) {
        EngineService& service = *services_[i].second;
        if (run) run.at(service.profileSection());
        guarded(service.serviceName(), nullptr, [&] { service.afterUpdate(time.deltaTime, time.unscaledDeltaTime); });
    }

    auto& tasks = lists_[TaskList];
    if (run) run.at(ProfileSection::Tasks);
    for (std::size_t i = 0, n = tasks.size(); i < n; ++i)
        if (SceneComponent* c = tasks[i]) c->resumeTasks(FrameTask::Wait::NextFrame);

    auto& late = lists_[LateList];
    for (std::size_t i = 0, n = late.size(); i < n; ++i)
        if (SceneComponent* c = late[i]) {
            if (run) run.at(c->profileSection());
            guarded("LateUpdate", c, [&] { c->LateUpdate(); });
        }

    if (run) run.at(ProfileSection::Tasks);
    for (std::size_t i = 0, n = tasks.size(); i < n; ++i)
        if (SceneComponent* c = tasks[i]) c->resumeTasks(FrameTask::Wait::EndOfFrame);

    runDeferred();
    applySceneLoad();
    // What this frame made or switched on (a loaded scene included) starts before the frame is
    // drawn, so the first picture of a new screen shows it as its Start hooks set it up. Starts that
    // make further components start them too, up to a bound; the rest start with the next frame.
    for (int pass = 0; pass < MaxStartPasses && !pendingStart_.empty(); ++pass) startPending(run);
    run.close();
    compactLists();
    // Cleared last: a loadScene called from the Start hooks above is still queued, instead of
    // tearing down the scene under them.
    inFrame_ = false;
}

void Engine::startPending(SectionRun& run) {
    auto starting = std::move(pendingStart_);
    pendingStart_.clear();
    for (auto& ref : starting) {
        SceneComponent* c = ref.get();
        // An entry disabled before its Start is dropped; componentRunning queues it again when it
        // is next enabled. The started_ test also skips components queued twice.
        if (!c || !c->running_ || c->started_) continue;
        c->started_ = true;
        if (run) run.at(c->profileSection());
        guarded("Start", c, [&] { c->Start(); });
        if (ref && c->running_) enlistFrameHooks(*c);
    }
}

FrameProfiler& Engine::startProfiling() {
    if (!profiler_) profiler_ = std::make_unique<FrameProfiler>();
    return *profiler_;
}

void Engine::deliverApplicationQuit() {
    // Gathered first, because a quit hook may change the tree; components destroyed by an earlier
    // hook are skipped.
    std::vector<Ref<SceneComponent>> running;
    for (const auto& root : roots_)
        forEachObject(*root, [&](SceneObject& o) {
            for (const auto& c : o.components())
                if (c->isActiveAndEnabled()) running.emplace_back(c.get());
        });
    for (auto& ref : running)
        if (auto* c = ref.get()) guarded("OnApplicationQuit", c, [&] { c->OnApplicationQuit(); });
}

}  // namespace tw
