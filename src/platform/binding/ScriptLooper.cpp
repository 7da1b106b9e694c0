/*
 * Fires three script event tables from the engine's component callbacks, passing each table to its
 * Fire function as the first argument. Start fills the handles; without a bound state they stay
 * empty and the other callbacks return at once.
 */
#include "platform/binding/ScriptLooper.h"

#include "platform/engine/Engine.h"

namespace tw {

ScriptLooper::EventHandle ScriptLooper::take(const char* name) {
    EventHandle handle;
    handle.table = state_->table(name);
    if (!handle.table) throw ScriptError(std::string("the runtime scripts define no event table ") + name, "");
    handle.fire = handle.table.function("Fire");
    return handle;
}

void ScriptLooper::Start() {
    if (!state_) return;
    life_ = state_->life();
    frame_ = take("FrameEvent");
    afterUpdate_ = take("AfterUpdateEvent");
    physicsStep_ = take("PhysicsStepEvent");
}

void ScriptLooper::Update() {
    if (!frame_.fire) return;
    const Time& t = engine().time;
    frame_.fire.call(frame_.table, t.deltaTime, t.unscaledDeltaTime);
    // life_ is a share of its own, so it can still be read if the state ended during the call;
    // state_ is used only while alive holds.
    if (life_->alive) state_->collectGarbage(1);
}

void ScriptLooper::LateUpdate() {
    if (!afterUpdate_.fire) return;
    afterUpdate_.fire.call(afterUpdate_.table);
    if (life_->alive) state_->collectGarbage(1);
}

void ScriptLooper::FixedUpdate() {
    if (!physicsStep_.fire) return;
    physicsStep_.fire.call(physicsStep_.table, engine().time.fixedDeltaTime);
}

}  // namespace tw
