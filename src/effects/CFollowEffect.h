#pragma once
// CFollowEffect: a piece that, once the scripts start it with SetValid(true), tumbles about all
// three axes, drifts sideways (towards negative x, slowing to a stop within a second) and falls
// ever faster, and switches its object off after two seconds. The fall speed is kept between runs,
// so each later run starts falling faster. Writing `isValid` directly starts or stops the motion
// without resetting anything. Draws come from the engine's shared generator.
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"

namespace tw {

class CFollowEffect : public SceneComponent {
public:
    float timer = 0;        // seconds since the last start
    float followSpeed = 1;  // downward speed, units per second; grows by 2 per second of every run
    Vec3 rotateDir{};       // tumbling speed per axis, degrees per second
    float zSpeed = 0;       // sideways speed towards negative x, units per second
    bool isValid = false;   // the effect runs

    // Sets isValid; true also starts a run: new tumbling speeds, sideways speed 1, timer 0.
    void SetValid(bool state);
    void Update() override;

private:
    // The Euler angles last written and the rotation they made: while the object still has that
    // rotation, its angles are these, without reading them back from the rotation.
    Vec3 euler_{};
    Quat wrote_{0, 0, 0, 0};
};

}  // namespace tw
