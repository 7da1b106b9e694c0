#pragma once
// CLihuaItemEffect: one piece of a burst of small coloured items. Each time its object is switched
// on, the piece takes a random start offset from its parent, a random launch direction and speed,
// lifetime, spin and downward drift; every frame it flies on (the launch slowing linearly by
// `drag` per second, the drift a constant speed), spins about its axis by a fixed angle per frame,
// and when its lifetime has run out it switches its own object off. On its first enabling it also
// tints its object's image with one of eight colours and scales its motion by the screen width in
// whole multiples of 720 pixels (at least one). All draws come from the engine's shared generator. The ranges
// (minDuration to drag) are authored; the component writes only the drawn state.
// Owned by its object; `img` is a weak reference to the object's image (none: nothing is tinted).
#include <array>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/uikit/Graphic.h"

namespace tw {

class CLihuaItemEffect : public SceneComponent {
public:
    // Authored ranges.
    float minDuration = 0, maxDuration = 0;  // lifetime, seconds
    Vec3 leftDir{-1, -0.5f, -1};             // lower corner of the box of raw launch directions
    Vec3 rightDir{1, 1, 1};                  // upper corner
    float minCastSpeed = 0, maxCastSpeed = 0;  // launch speed, units per second
    float minRotateSpeed = 0, maxRotateSpeed = 0;  // spin, degrees per frame
    float minGravity = 0, maxGravity = 0;    // downward drift, units per second
    float minSpawnDistance = 0, maxSpawnDistance = 0;  // range of each coordinate of the start offset
    float drag = 0;                          // launch speed lost per second

    // Drawn at each enabling.
    Vec3 dir{};
    float castSpeed = 0;
    float duration = 0;
    float rotateSpeed = 0;
    Vec3 rotateDir{};
    float gravity = 0;
    Vec3 initPos{};
    // Set at the first enabling.
    Ref<Image> img;
    float adapterValue = 0;

    // The tints, drawn uniformly.
    static constexpr std::array<Color, 8> cols{{{1, 0, 0, 1},
                                                {0, 0.4f, 1, 1},
                                                {1, 0, 1, 1},
                                                {1, 1, 0, 1},
                                                {0, 0.7f, 1, 1},
                                                {0, 1, 0.7f, 1},
                                                {0.8f, 1, 0, 1},
                                                {0, 1, 1, 1}}};

    void OnEnable() override;
    void Start() override;
    void Update() override;

private:
    Quat turn_;  // the per-frame spin, rotateDir * rotateSpeed, made once per enabling
};

}  // namespace tw
