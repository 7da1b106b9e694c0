/*
 * Runs a component's frame tasks and keeps the engine told of its enabled state. Each task sits in
 * its own slot: startTask and resumeTasks mark the slot running around resume(), the stop calls
 * only flag it, and eraseFinishedTasks frees slots that are flagged or done and not running. Task
 * code may destroy the component, so both resuming methods test a Ref to it before touching
 * members again.
 */
#include "platform/engine/SceneComponent.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/engine/SceneObject.h"

namespace tw {

SceneComponent::~SceneComponent() {
    if (!object_) return;
    for (int list = 0; list < 4; ++list)
        if (slots_[list] >= 0) engine().unlist(*this, static_cast<Engine::ListId>(list));
}

Engine& SceneComponent::engine() const { return object_->engine(); }

void SceneComponent::setEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    // Kept even when no hook can run yet: SceneObject reads the flag when the object becomes
    // active.
    enabled_ = enabled;
    // What is drawn and hit depends on which components are enabled.
    if (object_) ++object_->engine().structureVersion;
    if (!object_ || !object_->activeInHierarchy() || !awoken_ || !isAlive()) return;
    engine().componentRunning(*this, enabled);
}

TaskId SceneComponent::startTask(FrameTask task) {
    static TaskId nextId = 1;
    if (!task.valid()) return 0;
    // Heap-allocated so that `s` stays valid when the task starts others and the vector grows.
    auto slot = std::make_unique<TaskSlot>(TaskSlot{nextId++, std::move(task)});
    TaskSlot& s = *slot;
    if (!tasks_) tasks_ = std::make_unique<std::vector<std::unique_ptr<TaskSlot>>>();
    tasks_->push_back(std::move(slot));
    // -1 means not listed, so a second task does not enlist the component twice.
    if (slots_[Engine::TaskList] < 0) engine().enlist(*this, Engine::TaskList);
    s.running = true;
    Ref<SceneComponent> self(this);
    try {
        s.task.resume();
    } catch (const std::exception& e) {
        Log::error(std::string("FrameTask failed: ") + e.what());
    }
    if (!self) return 0;
    s.running = false;
    // Copied out first, because the erase may free `s`.
    TaskId id = s.id;
    bool finished = s.task.done() || s.stopRequested;
    eraseFinishedTasks();
    return finished ? 0 : id;
}

void SceneComponent::stopTask(TaskId id) {
    if (!tasks_) return;
    for (auto& slot : *tasks_)
        if (slot->id == id) slot->stopRequested = true;
    eraseFinishedTasks();
}

void SceneComponent::stopAllTasks() {
    if (!tasks_) return;
    for (auto& slot : *tasks_) slot->stopRequested = true;
    eraseFinishedTasks();
}

void SceneComponent::eraseFinishedTasks() {
    if (!tasks_) return;
    // A running slot stays: a task that stops its own component's tasks would otherwise be freed
    // while executing.
    std::erase_if(*tasks_, [](const auto& s) { return !s->running && (s->stopRequested || s->task.done()); });
}

void SceneComponent::resumeTasks(FrameTask::Wait moment) {
    Ref<SceneComponent> self(this);
    // Tasks started while resuming wait for the next opportunity: iterate over the ids present now.
    std::vector<TaskId> ids;
    if (!tasks_) return;
    ids.reserve(tasks_->size());
    for (auto& s : *tasks_) ids.push_back(s->id);
    for (TaskId id : ids) {
        // Looked up again by id, since an earlier task may have erased this one or moved the
        // slots.
        auto it = std::find_if(tasks_->begin(), tasks_->end(), [&](auto& s) { return s->id == id; });
        if (it == tasks_->end()) continue;
        TaskSlot& s = **it;
        if (s.stopRequested || !s.task.readyAt(moment)) continue;
        s.running = true;
        try {
            s.task.resume();
        } catch (const std::exception& e) {
            Log::error(std::string("FrameTask failed: ") + e.what());
        }
        if (!self) return;
        s.running = false;
        if (!object_->activeInHierarchy()) break;
    }
    eraseFinishedTasks();
}

}  // namespace tw
