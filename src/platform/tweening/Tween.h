#pragma once
// Tween: a small value handle to a tween (or a sequence) of a TweenManager. Handles are copied
// freely; they own nothing. A handle stays safe after its tween has ended, been killed, or after the
// manager itself is gone: it then reports isActive() false and its operations do nothing (the
// setters still check their arguments). The setters return the handle for fluent use:
//
//     tweens.to(getX, setX, 10.0f, 0.5).setEase(TweenEase::OutBack).setLoops(2, TweenLoopType::Yoyo);
//
// Main thread only, like the manager.
#include <cstdint>
#include <memory>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/tweening/SmallFunction.h"
#include "platform/tweening/TweenEase.h"
#include "platform/engine/Math.h"

namespace tw {

class TweenManager;

// Completion and update callbacks. Captures up to 64 bytes are stored without allocating.
using TweenCallback = SmallFunction<void(), 64>;

class Tween {
public:
    Tween() = default;

    // True from creation until the tween completes (after its completion callback has run) or is
    // killed, or its target is destroyed. A leg of a sequence reports its sequence's state.
    bool isActive() const;
    // Active and not paused.
    bool isPlaying() const;
    // Stops the tween. With `complete`, it first jumps to its end and calls its callbacks, as complete().
    void kill(bool complete = false) const;
    // Jumps to the end of the last play (of the current play for endless loops), sets the value,
    // calls the update and then the completion callback, and ends the tween.
    void complete() const;
    void pause() const;
    void play() const;
    // Seconds played since the first play began (the delay excluded), over all loops.
    double elapsed() const;
    // Seconds of one play: the tween's duration, or a sequence's timeline length.
    double duration() const;
    // The value last set by the tween (for free values, the tween's own value); T is the tween's
    // value type: float, Vec2, Vec3, Quat or Color. Zero for an inactive handle.
    template <class T>
    T value() const;

    // The curve of every play. Throws std::invalid_argument for a value outside the 36 curves.
    Tween& setEase(TweenEase ease);
    // Number of plays, each direction of a Yoyo counting as one; 0 counts as 1 and a negative
    // count loops without end.
    Tween& setLoops(int loops, TweenLoopType type = TweenLoopType::Restart);
    // Seconds to wait once, before the first play; a negative or NaN delay counts as 0. No effect
    // once the first play has begun.
    Tween& setDelay(double seconds);
    // From-mode: reads the property's current value, sets the property to the end value at once,
    // and makes the tween run from there back to the value read. Throws std::logic_error once the
    // tween has begun to play, and for sequences and shakes.
    Tween& from();
    // Called once, after the last play; never for endless loops or killed tweens.
    Tween& onComplete(TweenCallback callback);
    // Called after every change of the value (every frame of play, and at the end).
    Tween& onUpdate(TweenCallback callback);
    // Runs on unscaled (real) time instead of the game's scaled time.
    Tween& setUnscaled(bool unscaled = true);
    // Ties the tween to `target`: once it is destroyed the tween stops silently, calling nothing,
    // and TweenManager::killTarget finds it.
    Tween& setTarget(const EngineObject& target);

    // Sequences only (std::logic_error otherwise, and once the sequence has begun to play): add a
    // tween that has not begun to play as a leg. append places it at the end of the timeline, join
    // at the start of the previously appended leg, insert at `at` seconds. Legs play with their own
    // ease, delay and finite loops; their completion callbacks are not called.
    Tween& append(const Tween& leg);
    Tween& join(const Tween& leg);
    Tween& insert(double at, const Tween& leg);
    Tween& appendInterval(double seconds);
    // Called whenever play passes this point of the timeline going forward.
    Tween& appendCallback(TweenCallback callback);

    friend bool operator==(const Tween& a, const Tween& b) {
        return a.manager_ == b.manager_ && a.index_ == b.index_ && a.generation_ == b.generation_;
    }

private:
    friend class TweenManager;
    Tween(TweenManager* manager, std::shared_ptr<const LivenessCell> alive, std::uint32_t index, std::uint32_t generation)
        : manager_(manager), alive_(std::move(alive)), index_(index), generation_(generation) {}
    TweenManager* live() const { return alive_ && alive_->alive ? manager_ : nullptr; }

    TweenManager* manager_ = nullptr;
    std::shared_ptr<const LivenessCell> alive_;
    std::uint32_t index_ = 0;
    std::uint32_t generation_ = 0;
};

}  // namespace tw
