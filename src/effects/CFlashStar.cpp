/*
 * Draws a random look and lifetime for a star image on each enabling and plays it frame by frame.
 * OnEnable fills the state that Update counts down, first the delay and then the duration, until
 * the object is switched off, ready for another enabling.
 */
#include "effects/CFlashStar.h"

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {

void CFlashStar::Awake() { img = Ref<Image>(sceneObject().getComponent<Image>()); }

void CFlashStar::OnEnable() {
    Random& random = engine().random;
    float alpha = random.range(0.5f, 1.0f);
    if (Image* image = img.get()) image->color = {1, 1, 1, alpha};
    SceneObject& object = sceneObject();
    object.localRotation = Quat::fromEuler({0, 0, static_cast<float>(random.range(0, 360))});
    rotateSpeed = random.range(minRotateSpeed, maxRotateSpeed);
    scaleSpeed = random.range(minScaleSpeed, maxScaleSpeed);
    duration = random.range(minDuration, maxDuration);
    initScale = random.range(minInitScale, maxInitScale);
    delayTime = random.range(minDelayTime, maxDelayTime);
    object.localScale = delayTime > 0 ? Vec3{} : Vec3{initScale, initScale, initScale};
}

void CFlashStar::Update() {
    // With no lifetime drawn, the star neither animates nor switches itself off.
    if (!(duration > 0)) return;
    auto dt = static_cast<float>(engine().time.deltaTime);
    SceneObject& object = sceneObject();
    if (delayTime > 0) {
        // The frame that ends the delay only shows the star.
        delayTime -= dt;
        // Time past the delay's end is not taken from the lifetime: 0.01 s left and a 0.016 s
        // frame still leave duration whole.
        if (delayTime <= 0) object.localScale = Vec3{initScale, initScale, initScale};
        return;
    }
    duration -= dt;
    // Rebuilds the quaternion only when the step changes.
    if (float step = rotateSpeed * dt; step != turnStep_) {
        turnStep_ = step;
        turn_ = Quat::aboutZ(step);
    }
    object.localRotation = object.localRotation.get() * turn_;
    float grow = scaleSpeed * dt;
    object.localScale = object.localScale.get() + Vec3{grow, grow, grow};
    if (duration <= 0) object.setActive(false);
}

}  // namespace tw
