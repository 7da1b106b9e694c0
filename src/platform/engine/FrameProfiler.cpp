/*
 * Splits each frame's wall time among sections with a stack of open scopes. enter() pushes a start
 * time; leave() pops it, credits the section with its own share and charges the full span to the
 * scope around it. beginFrame() resets the record and the stack, and endFrame() closes what is
 * still open, works out the untracked rest and passes the frame to onFrame.
 */
#include "platform/engine/FrameProfiler.h"

#include <time.h>

#include <algorithm>

namespace tw {

const char* profileSectionName(ProfileSection section) {
    switch (section) {
        case ProfileSection::ScriptUpdate: return "script_update";
        case ProfileSection::Network: return "network";
        case ProfileSection::FrameEvents: return "frame_events";
        case ProfileSection::EngineHooks: return "engine_hooks";
        case ProfileSection::Tasks: return "tasks";
        case ProfileSection::Tweens: return "tweens";
        case ProfileSection::Drawing: return "drawing";
        case ProfileSection::ReadBack: return "read_back";
        case ProfileSection::Count: break;
    }
    return "other";
}

namespace {

// The calling thread's CPU time in seconds.
double threadCpuSeconds() {
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

FrameProfiler::FrameProfiler() : origin_(Clock::now()) {}

void FrameProfiler::beginFrame() {
    frame_ = Frame{};
    frame_.index = nextIndex_++;
    frameStart_ = Clock::now();
    frame_.start = std::chrono::duration<double>(frameStart_ - origin_).count();
    cpuStart_ = threadCpuSeconds();
    open_.clear();
    inFrame_ = true;
}

void FrameProfiler::endFrame() {
    // Without a matching beginFrame there is no record to finish, so onFrame is not called.
    if (!inFrame_) return;
    while (!open_.empty()) leave();
    frame_.total = std::chrono::duration<double>(Clock::now() - frameStart_).count();
    frame_.cpu = std::max(0.0, threadCpuSeconds() - cpuStart_);
    double tracked = 0;
    for (double s : frame_.sections) tracked += s;
    frame_.other = std::max(0.0, frame_.total - tracked);
    // Cleared before the callback, so sections opened inside onFrame are not added to the finished
    // frame.
    inFrame_ = false;
    if (onFrame) onFrame(frame_);
}

void FrameProfiler::enter(ProfileSection section) { open_.push_back({section, Clock::now(), 0}); }

void FrameProfiler::leave() {
    if (open_.empty()) return;
    Open done = open_.back();
    open_.pop_back();
    double elapsed = std::chrono::duration<double>(Clock::now() - done.start).count();
    // Time outside a frame (start-up before the first frame) is not any frame's.
    if (inFrame_) frame_.sections[static_cast<std::size_t>(done.section)] += std::max(0.0, elapsed - done.inner);
    // The parent is charged the whole span, nested time included. With an outer scope of 10 ms
    // around an inner one of 4 ms, the inner section gets 4, the outer 10 - 4 = 6, and the sum
    // stays 10.
    if (!open_.empty()) open_.back().inner += elapsed;
}

}  // namespace tw
