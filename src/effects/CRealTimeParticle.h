#pragma once
// CRealTimeParticle: keeps its object's particle system moving while the game's time is stopped
// (time scale 0) by stepping it by hand with the real time since the last paused frame. Only
// paused frames update timeAtLastFrame, so the first paused frame after the game ran normally steps
// by the whole real time since the previous paused frame (or since start-up).
// `particle` is a weak reference to the object's particle system, taken when the component is created.
#include "platform/engine/EngineObject.h"
#include "platform/engine/SceneComponent.h"
#include "platform/particles/ParticleSystem.h"

namespace tw {

class CRealTimeParticle : public SceneComponent {
public:
    Ref<ParticleSystem> particle;
    float deltaTime = 0;        // the last real-time step
    float timeAtLastFrame = 0;  // the real time of the last paused frame

    void Awake() override;
    void Update() override;
};

}  // namespace tw
