#pragma once
// FrameProfiler: where the time of each frame goes. The frame's driver brackets every frame with
// beginFrame/endFrame; code that does a known part of the frame's work opens a ProfileScope for its
// section (script update, network drain, frame events, engine hooks, tasks, tweens, drawing, and
// reading drawn pixels back: saved frames, screenshots). Scopes
// nest and count exclusively: an inner section's time is not counted again in the outer one, so the
// sections of a frame plus its untracked rest ("other") add up to the frame's time. Beside the wall
// time, each frame records the main thread's CPU time: the work the frame did, without the time it
// waited (a frame budget spent waiting for downloads) or was kept off the processor by other load.
// The engine owns the profiler when profiling is on (Engine::startProfiling); scopes take a possibly
// null pointer and cost one branch when profiling is off. Main thread only.
#include <array>
#include <chrono>
#include <functional>
#include <vector>

namespace tw {

enum class ProfileSection : int { ScriptUpdate, Network, FrameEvents, EngineHooks, Tasks, Tweens, Drawing, ReadBack, Count };

// The section's column name in profile files ("script_update", "frame_events", ...).
const char* profileSectionName(ProfileSection section);

class FrameProfiler {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int SectionCount = static_cast<int>(ProfileSection::Count);

    struct Frame {
        long index = 0;
        double start = 0;  // seconds since the profiler was made
        double total = 0;  // seconds from beginFrame to endFrame
        std::array<double, SectionCount> sections{};  // exclusive seconds per section
        double other = 0;  // the rest of the frame: total minus the sections (never below 0)
        double cpu = 0;    // seconds of the main thread's CPU time from beginFrame to endFrame
    };

    FrameProfiler();
    void beginFrame();
    // Closes the frame and hands it to onFrame.
    void endFrame();
    void enter(ProfileSection section);
    void leave();
    bool inFrame() const { return inFrame_; }

    // Receives every finished frame.
    std::function<void(const Frame&)> onFrame;

private:
    struct Open {
        ProfileSection section;
        Clock::time_point start;
        double inner = 0;
    };
    Clock::time_point origin_, frameStart_;
    double cpuStart_ = 0;
    std::vector<Open> open_;
    Frame frame_;
    long nextIndex_ = 0;
    bool inFrame_ = false;
};

class ProfileScope {
public:
    ProfileScope(FrameProfiler* profiler, ProfileSection section) : profiler_(profiler) {
        if (profiler_) profiler_->enter(section);
    }
    ~ProfileScope() {
        if (profiler_) profiler_->leave();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    FrameProfiler* profiler_;
};

// A scope over a run of calls whose section may change from one call to the next (the engine's
// hook lists): it stays open while consecutive calls share a section, so a long list of hooks costs
// two clock reads per change of section, not per call.
class SectionRun {
public:
    explicit SectionRun(FrameProfiler* profiler) : profiler_(profiler) {}
    ~SectionRun() { close(); }
    SectionRun(const SectionRun&) = delete;
    SectionRun& operator=(const SectionRun&) = delete;
    explicit operator bool() const { return profiler_ != nullptr; }
    void at(ProfileSection section) {
        if (open_ && section == current_) return;
        if (open_) profiler_->leave();
        profiler_->enter(section);
        current_ = section;
        open_ = true;
    }
    void close() {
        if (open_) profiler_->leave();
        open_ = false;
    }

private:
    FrameProfiler* profiler_;
    ProfileSection current_ = ProfileSection::Count;
    bool open_ = false;
};

}  // namespace tw
