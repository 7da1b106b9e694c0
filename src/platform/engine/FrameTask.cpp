/*
 * Decides from the wait recorded in the promise whether a suspended task may go on, and steps it.
 */
#include "platform/engine/FrameTask.h"

namespace tw {

bool FrameTask::readyAt(Wait moment) const {
    if (done()) return false;
    const auto& p = handle_.promise();
    if (moment == Wait::EndOfFrame) return p.wait == Wait::EndOfFrame;
    if (p.wait == Wait::NextFrame) return true;
    return p.wait == Wait::Poll && p.ready && p.ready();
}

void FrameTask::resume() {
    if (done()) return;
    auto& p = handle_.promise();
    // Cleared first, so only a co_await that suspends in this step leaves a new wait.
    p.wait = Wait::None;
    handle_.resume();
    if (p.error) std::rethrow_exception(std::exchange(p.error, nullptr));
}

}  // namespace tw
