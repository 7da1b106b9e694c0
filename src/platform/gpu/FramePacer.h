#pragma once
// FramePacer: keeps at most `MaxInFlight` frames queued on the GPU. After each frame is submitted a
// fence goes in behind it; once more fences are pending than that, the CPU waits for the oldest one,
// so a driver that renders behind the CPU (llvmpipe, a real GPU) never piles up frames and their
// memory. The wait is for a frame two submissions old, never a full stall of the frame just drawn.
// The pacer owns its fences and deletes them while the context lives. Main thread only.
#include <cstdint>
#include <deque>

#include "platform/gpu/GlContext.h"

namespace tw {

class FramePacer {
public:
    static constexpr std::size_t MaxInFlight = 2;
    explicit FramePacer(const GlContext& context) : context_(context) {}
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    // Marks the end of a submitted frame; waits for the oldest frame when too many are queued.
    void frameSubmitted();
    // Frames submitted and not yet known to be finished.
    std::size_t inFlight() const { return fences_.size(); }
    // How many times frameSubmitted had to wait for an older frame.
    std::uint64_t waits() const { return waits_; }

private:
    const GlContext& context_;
    std::deque<void*> fences_;
    std::uint64_t waits_ = 0;
};

}  // namespace tw
