// Shakes: a path of random offsets, drawn when the shake is made, that the shake passes through at
// even intervals (one per vibration) and that ends at no offset, so the shaken value comes back to
// where it began. Each offset goes roughly against the previous one: the exact reverse direction,
// turned by a random angle of at most `randomness` degrees about a random axis; its size per axis is
// the strength, shrinking linearly towards the end with fade-out.
#include <algorithm>
#include <cmath>

#include "platform/engine/SceneObject.h"
#include "platform/tweening/TweenManager.h"
#include "platform/tweening/TweenMath.h"

namespace tw {
namespace {

constexpr int MaxShakePoints = 1000;

void setWorldRotation(SceneObject& object, Quat world) {
    SceneObject* parent = object.parent();
    object.localRotation = parent ? tweenmath::inverse(parent->rotation()) * world : world;
}

}  // namespace

void TweenManager::buildShake(TweenRecord& r, const ShakeSettings& settings) {
    const double vibrato = std::max(1, settings.vibrato);
    const double wanted = std::min(vibrato * r.duration, static_cast<double>(MaxShakePoints));
    const int points = std::max(2, static_cast<int>(std::lround(wanted)));
    const float turn = std::clamp(settings.randomness, 0.0f, 180.0f) * static_cast<float>(M_PI) / 180.0f;
    r.path.clear();
    r.path.push_back({});
    Vec3 direction = random_.onUnitSphere();
    for (int i = 1; i < points; ++i) {
        float fade = settings.fadeOut ? static_cast<float>(points - i) / static_cast<float>(points) : 1.0f;
        r.path.push_back(scale(direction, settings.strength) * fade);
        Vec3 back = direction * -1.0f;
        Vec3 axis = tweenmath::cross(back, random_.onUnitSphere());
        float length = tweenmath::length(axis);
        if (length < 1e-4f) {
            axis = tweenmath::cross(back, std::fabs(back.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0});
            length = tweenmath::length(axis);
        }
        direction = tweenmath::axisAngle(axis * (1 / length), random_.range(-turn, turn)).rotate(back);
    }
    r.path.push_back({});
}

Tween TweenManager::shakePosition(SceneObject& object, double duration, const ShakeSettings& settings) {
    SceneObject* o = &object;
    Tween t = shakeVector([o] { return o->position(); }, [o](Vec3 v) { o->setPosition(v); }, duration, settings);
    t.setTarget(object);
    return t;
}

Tween TweenManager::shakeRotation(SceneObject& object, double duration, const ShakeSettings& settings) {
    SceneObject* o = &object;
    Tween t = shakeRotationOf([o] { return o->rotation(); }, [o](Quat q) { setWorldRotation(*o, q); }, duration, settings);
    t.setTarget(object);
    return t;
}

}  // namespace tw
