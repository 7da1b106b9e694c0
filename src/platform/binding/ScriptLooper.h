#pragma once
// ScriptLooper: the binding's frame driver, a component on the persistent object "~ScriptLooper".
// Once started it takes the three event tables of the runtime scripts and fires them: FrameEvent
// every frame (frame time, unscaled frame time) followed by a garbage collection step,
// AfterUpdateEvent after all updates followed by one incremental step, PhysicsStepEvent on each fixed
// step. A script error in an event surfaces as a host error (the engine logs it).
#include "platform/engine/SceneComponent.h"
#include "platform/binding/ScriptState.h"

namespace tw {

class ScriptLooper : public SceneComponent {
public:
    static constexpr const char* ObjectName = "~ScriptLooper";

    ScriptLooper() = default;
    void bind(ScriptState& state) { state_ = &state; }
    ScriptState* state() const { return state_; }

    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;
    ProfileSection profileSection() const override { return ProfileSection::FrameEvents; }

private:
    struct EventHandle {
        ScriptTable table;
        ScriptFunction fire;
    };
    EventHandle take(const char* name);

    ScriptState* state_ = nullptr;
    std::shared_ptr<StateLife> life_;
    EventHandle frame_, afterUpdate_, physicsStep_;
};

}  // namespace tw
