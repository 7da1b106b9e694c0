/*
 * Counts a number up on a label in timed steps. goldAnim() arms the count and Update() advances
 * it, using startMoney as the running value.
 */
#include "ui/UIMoney.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"

namespace tw {

void UIMoney::goldAnim(int start, int add) {
    if (maxTimes <= 0) throw std::invalid_argument("UIMoney.goldAnim: maxTimes must be positive, got " + std::to_string(maxTimes));
    startMoney = start;
    show();
    isStart = true;
    // With 8 steps, adding 100 gives 12 a step, 96 in all; adding 5 gives 0.
    addMoney = add / maxTimes;
}

void UIMoney::Update() {
    if (!isStart) return;
    cdTime -= static_cast<float>(engine().time.deltaTime);
    if (cdTime > 0) return;
    // Saturate rather than overflow on absurd amounts.
    long long next = static_cast<long long>(startMoney) + addMoney;
    startMoney = static_cast<int>(std::clamp<long long>(next, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    show();
    cdTime = 0.1f;
    ++index;
    if (index >= maxTimes) {
        index = 0;
        isStart = false;
        // Restores the longer opening delay, so the next goldAnim() waits before its first step.
        cdTime = 0.8f;
    }
}

void UIMoney::show() const {
    if (Text* label = moneyText.get()) {
        label->text = std::to_string(startMoney);
        label->setDirty();
    }
}

}  // namespace tw
