#include "effects/CLihuaItemEffect.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"

namespace tw {

void CLihuaItemEffect::OnEnable() {
    Random& random = engine().random;
    dir = Vec3{random.range(leftDir.x, rightDir.x), random.range(leftDir.y, rightDir.y), random.range(leftDir.z, rightDir.z)}
              .normalized();
    castSpeed = random.range(minCastSpeed, maxCastSpeed);
    duration = random.range(minDuration, maxDuration);
    rotateSpeed = random.range(minRotateSpeed, maxRotateSpeed);
    rotateDir = Vec3{random.range(-1.0f, 1.0f), random.range(-1.0f, 1.0f), random.range(-1.0f, 1.0f)}.normalized();
    gravity = random.range(minGravity, maxGravity);
    // One draw per axis, in x, y, z order.
    float x = random.range(minSpawnDistance, maxSpawnDistance);
    float y = random.range(minSpawnDistance, maxSpawnDistance);
    float z = random.range(minSpawnDistance, maxSpawnDistance);
    initPos = {x, y, z};
    turn_ = Quat::fromEuler(rotateDir * rotateSpeed);
    sceneObject().localPosition = initPos;
}

void CLihuaItemEffect::Start() {
    img = Ref<Image>(sceneObject().getComponent<Image>());
    int pick = engine().random.range(0, static_cast<int>(cols.size()));
    if (Image* image = img.get()) image->color = cols[static_cast<std::size_t>(pick)];
    // Whole multiples of 720 pixels, but never less than one: a phone narrower than 720 pixels
    // would otherwise get a scale of 0 and its reward pieces would spin in place without flying.
    adapterValue = static_cast<float>(std::max(1, engine().screen.width / 720));
}

void CLihuaItemEffect::Update() {
    if (!(duration > 0)) return;
    auto dt = static_cast<float>(engine().time.deltaTime);
    duration -= dt;
    SceneObject& object = sceneObject();
    Vec3 step = (dir * (castSpeed * dt) - Vec3{0, 1, 0} * (gravity * dt)) * adapterValue;
    object.setPosition(object.position() + step);
    object.localRotation = object.localRotation.get() * turn_;
    if (castSpeed > 0) castSpeed = std::max(castSpeed - drag * dt, 0.0f);
    if (duration <= 0) object.setActive(false);
}

}  // namespace tw
