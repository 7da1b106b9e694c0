#include "effects/CRealTimeParticle.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {

void CRealTimeParticle::Awake() { particle = Ref<ParticleSystem>(sceneObject().getComponent<ParticleSystem>()); }

void CRealTimeParticle::Update() {
    ParticleSystem* system = particle.get();
    const Time& time = engine().time;
    if (!system || !(std::fabs(time.timeScale) < 1e-6)) return;
    auto now = static_cast<float>(time.realtimeSinceStartup);
    deltaTime = now - timeAtLastFrame;
    timeAtLastFrame = now;
    // Real time only runs forward; a clock read that went back steps by nothing.
    system->Simulate(std::fmax(deltaTime, 0.0f), false, false);
    system->Play(true);
}

}  // namespace tw
