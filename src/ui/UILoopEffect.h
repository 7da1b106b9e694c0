#pragma once
// UILoopEffect: endless idle animations of a UI element (bobbing, pulsing, swinging, blinking). Each
// recipe in `configs` becomes one endless sequence of two legs of `time` seconds (default ease,
// Restart loops) in the engine's tweens:
//   MoveX / MoveY  shift the anchored position by a at once; legs to shifted + a - b, then shifted + a
//   Scale          set the scale to (a, a, a) at once; legs to b, then back to a (uniformly)
//   Rotate         set the rotation to a degrees about z at once; legs to b, then a degrees
//   Alpha          for the image and the text label, each when present, a sequence: legs to alpha a, then b
// The loops start when the component is created (when `valid`), and run until stop(), a new start()
// (which replaces them) or until the element is destroyed. A recipe whose element is missing (MoveX/MoveY without a UiRect) is
// skipped and logged. The component owns the handles in `sequences`; the manager owns the tweens.
#include <vector>

#include "platform/tweening/Tween.h"
#include "script/EventSender.h"

namespace tw {

class UILoopEffect : public EventSender {
public:
    enum class Type { Unknown = 0, MoveX = 1, MoveY = 2, Scale = 3, Rotate = 4, Alpha = 5 };
    struct Config {
        Type type = Type::Unknown;
        float a = 0;
        float b = 0;
        float time = 1;
    };

    std::vector<Config> configs;
    std::vector<Tween> sequences;
    bool valid = true;

    // valid = true; kills the sequences of an earlier start and starts one per recipe.
    void start();
    // Kills every sequence without completing it; valid = false.
    void stop();

    void Awake() override;
    void OnDestroy() override;

private:
    void startRecipe(const Config& config);
    void killAll();
};

}  // namespace tw
