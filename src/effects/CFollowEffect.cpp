/*
 * Moves and tumbles an object for a short run, then switches it off. SetValid draws the tumbling
 * speeds, and Update advances angles, position and speeds from the frame time.
 */
#include "effects/CFollowEffect.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {

void CFollowEffect::SetValid(bool state) {
    isValid = state;
    if (!state) return;
    Random& random = engine().random;
    float x = static_cast<float>(random.range(30, 180));
    float y = static_cast<float>(random.range(30, 180));
    float z = static_cast<float>(random.range(30, 180));
    rotateDir = {x, y, z};
    zSpeed = 1;
    timer = 0;
}

void CFollowEffect::Update() {
    if (!isValid) return;
    auto dt = static_cast<float>(engine().time.deltaTime);
    SceneObject& object = sceneObject();
    const Quat& now = object.localRotation;
    // Reusing the stored angles avoids the ambiguity of reading Euler angles back; a rotation
    // changed elsewhere is read afresh.
    Vec3 euler = now == wrote_ ? euler_ : now.eulerAngles();
    euler_ = euler + rotateDir * dt;
    wrote_ = Quat::fromEuler(euler_);
    object.localRotation = wrote_;
    object.setPosition(object.position() + Vec3{-zSpeed, -followSpeed, 0} * dt);
    followSpeed += 2 * dt;
    // Clamped at zero so the drift cannot reverse.
    if (zSpeed > 0) zSpeed = std::max(zSpeed - dt, 0.0f);
    timer += dt;
    if (timer > 2) object.setActive(false);
}

}  // namespace tw
