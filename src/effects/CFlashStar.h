#pragma once
// CFlashStar: a twinkling star image. Each time its object is switched on it tints its image white
// at a random opacity, turns to a random whole angle about z and draws its turning speed, growth,
// lifetime, size and delay; it stays invisible (scale zero) while the delay runs, then shows at its
// drawn size, turns and grows (or shrinks) for its lifetime and switches its object off. All draws
// come from the engine's shared generator. The ten ranges are authored; the component writes only
// the drawn state. A range authored upside down (min above max) still draws between its ends.
// Owned by its object; `img` is a weak reference to the object's image (none: nothing is tinted).
#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/uikit/Graphic.h"

namespace tw {

class CFlashStar : public SceneComponent {
public:
    // Authored ranges.
    float minDelayTime = 0, maxDelayTime = 0;      // delay before the star shows, seconds
    float minDuration = 0, maxDuration = 0;        // visible lifetime, seconds
    float minScaleSpeed = 0, maxScaleSpeed = 0;    // growth of the scale per second (negative shrinks)
    float minInitScale = 0, maxInitScale = 0;      // uniform scale at which the star shows
    float minRotateSpeed = 0, maxRotateSpeed = 0;  // turning speed, degrees per second

    // Drawn at each enabling; duration and delayTime count down.
    float scaleSpeed = 0, duration = 0, delayTime = 0, initScale = 0, rotateSpeed = 0;
    Ref<Image> img;

    void Awake() override;
    void OnEnable() override;
    void Update() override;

private:
    // The turn of the last frame, reused while the frame time and the speed stay the same.
    float turnStep_ = 0;
    Quat turn_;
};

}  // namespace tw
