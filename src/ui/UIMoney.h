#pragma once
// UIMoney: a counter label that counts up from a start value in maxTimes timed steps (gold being
// gained). goldAnim(start, add) shows start and arms the count; the first step comes cdTime (0.8 s)
// later, the others every 0.1 s, each adding add / maxTimes (integer division, so the total falls
// short of add by the remainder). The label is a Text on any object, referenced, not owned.
#include "platform/engine/EngineObject.h"
#include "platform/engine/SceneComponent.h"
#include "platform/uikit/Graphic.h"

namespace tw {

class UIMoney : public SceneComponent {
public:
    Ref<Text> moneyText;
    int addMoney = 0;
    int startMoney = 0;
    float cdTime = 0.8f;
    bool isStart = false;
    int index = 0;
    int maxTimes = 8;

    // Shows `start` and starts (or, while running, retargets) the count-up. A running count keeps its
    // step count and timer. Throws std::invalid_argument when maxTimes is not positive.
    void goldAnim(int start, int add);
    // The creation step: nothing to do.
    void Awake() override {}
    // One step of the count-up when due, on the frame's scaled time step.
    void Update() override;

private:
    void show() const;
};

}  // namespace tw
