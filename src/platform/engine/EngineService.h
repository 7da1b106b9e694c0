#pragma once
// EngineService: a part of the scene that a higher floor supplies (physics, tweens, fonts, the scene's
// render state). The engine knows services only through this interface: it keeps one of each type in a
// slot, made on first use (Engine::service<S>() constructs S from the engine), runs their per-frame
// hooks in the order they were made, and tells them before the scene is torn down. Services are
// destroyed after the scene's objects, newest first, so a world outlives the colliders that leave it.
// Main thread only.
#include "platform/engine/FrameProfiler.h"

namespace tw {

class EngineService {
public:
    virtual ~EngineService() = default;
    // What the engine logs a hook's error under ("Physics", "Tweens").
    virtual const char* serviceName() const = 0;
    // The profiler section the service's per-frame work counts under.
    virtual ProfileSection profileSection() const { return ProfileSection::Tasks; }
    // Each fixed step, after the components' FixedUpdate hooks.
    virtual void fixedStep(double /*fixedDeltaTime*/) {}
    // Each frame, right after the components' Update hooks.
    virtual void afterUpdate(double /*deltaTime*/, double /*unscaledDeltaTime*/) {}
    // Before the engine tears the scene down, while every object still lives.
    virtual void beforeTeardown() {}
};

}  // namespace tw
