#pragma once
// TweenManager: the tweening library. It owns every tween and sequence of one engine (the engine
// holds one, Engine::tweens(), and advances it once per frame after the components' Update hooks)
// and hands out Tween handles to them.
//
// A tween moves a property from its current value to an end value over a duration, through a
// getter and a setter (or moves a free value it owns), along an ease, with an optional delay,
// loops and from-mode, calling an update callback after each change and a completion callback at
// the end. A sequence plays tweens as legs of a timeline; a shake moves a position or a rotation
// through random offsets and back.
//
// Timing: a tween made at any moment takes its first step at the next advance that begins after
// it was made ("on the next frame"), and reads its start value then, after its delay. Each step:
// the value is set, the update callback runs, and after the last play the completion callback runs
// and the tween is discarded. A negative or NaN duration counts as 0: the tween reaches its end at
// its first step (an endless zero-length loop plays once per step).
//
// Failures: an exception from a callback is logged as an error and the tween goes on; an exception
// from a getter or setter is logged and ends that tween, silently. Other tweens and the frame go on.
// A tween tied to a target (Tween::setTarget, shakes of an object) stops silently once the target
// is destroyed. Callbacks may make, kill and complete any tween, their own and killAll included: a
// killed tween's record is reused only after the callbacks running at that moment have returned.
//
// Allocation: records live in chunks of a pool; once the pool and its lists have grown to the
// number of tweens alive at once, making and ending tweens with setters and callbacks of small
// captures (see SmallFunction) allocates nothing. Main thread only.
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/EngineService.h"
#include "platform/engine/Random.h"
#include "platform/tweening/Tween.h"
#include "platform/tweening/TweenRecord.h"

namespace tw {

class Engine;

class SceneObject;

// The random offsets of a shake: `strength` is the largest offset per axis (units for positions,
// degrees for rotations), `vibrato` the number of direction changes per second, `randomness` how far
// (in degrees, 0..180) each new direction may turn away from the exact reverse of the previous one,
// and `fadeOut` shrinks the offsets linearly to nothing at the end. A shake ends where it began.
struct ShakeSettings {
    Vec3 strength{1, 1, 1};
    int vibrato = 10;
    float randomness = 90;
    bool fadeOut = true;
};

class TweenManager : public EngineService {
public:
    // `random` is the generator shakes draw from; it must outlive the manager.
    explicit TweenManager(Random& random);
    // The engine's tweens (Engine::service<TweenManager>()): they draw on its random generator and
    // advance once per frame right after the components' Update hooks.
    explicit TweenManager(Engine& engine);
    ~TweenManager();
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // A tween of a property from its current value (read by `get` when the first play begins) to
    // `end`. T is float, Vec2, Vec3, Quat (moved by spherical interpolation, the short way round) or
    // Color. `get` is callable as T(), `set` as void(T).
    template <class T, class Get, class Set>
    Tween to(Get&& get, Set&& set, T end, double duration) {
        using Traits = TweenValueTraits<T>;
        static_assert(std::is_invocable_r_v<T, Get&>, "the getter must return the tweened value");
        static_assert(std::is_invocable_v<Set&, T>, "the setter must take the tweened value");
        auto [index, record] = make(Traits::kind, duration);
        record.getter = [g = std::forward<Get>(get)](float* out) mutable { Traits::pack(g(), out); };
        record.setter = [s = std::forward<Set>(set)](const float* in) mutable { s(Traits::unpack(in)); };
        Traits::pack(end, record.end);
        return handle(index);
    }

    // A free value owned by the tween, from `start` to `end`; `onValue` (callable as void(T), or
    // nothing) receives every value set. Tween::value<T>() reads it.
    template <class T, class OnValue>
    Tween value(T start, T end, double duration, OnValue&& onValue) {
        using Traits = TweenValueTraits<T>;
        auto [index, record] = make(Traits::kind, duration);
        record.setter = [f = std::forward<OnValue>(onValue)](const float* in) mutable { f(Traits::unpack(in)); };
        setFreeValue(record, start, end);
        return handle(index);
    }
    template <class T>
    Tween value(T start, T end, double duration) {
        auto [index, record] = make(TweenValueTraits<T>::kind, duration);
        setFreeValue(record, start, end);
        return handle(index);
    }

    // An empty sequence: add legs with Tween::append, join, insert, appendInterval, appendCallback.
    Tween sequence();

    // Shakes of an object's world position or rotation, tied to the object. Their default ease is
    // Linear (the fade-out shapes them); rotation offsets are Euler angles applied after the rotation.
    Tween shakePosition(SceneObject& object, double duration, const ShakeSettings& settings = {});
    Tween shakeRotation(SceneObject& object, double duration, const ShakeSettings& settings = {});
    // The same shakes of any 3-vector or rotation property through a getter and a setter.
    template <class Get, class Set>
    Tween shakeVector(Get&& get, Set&& set, double duration, const ShakeSettings& settings = {}) {
        auto [index, record] = make(TweenKind::ShakePosition, duration);
        record.getter = [g = std::forward<Get>(get)](float* out) mutable { TweenValueTraits<Vec3>::pack(g(), out); };
        record.setter = [s = std::forward<Set>(set)](const float* in) mutable { s(TweenValueTraits<Vec3>::unpack(in)); };
        buildShake(record, settings);
        return handle(index);
    }
    template <class Get, class Set>
    Tween shakeRotationOf(Get&& get, Set&& set, double duration, const ShakeSettings& settings = {}) {
        auto [index, record] = make(TweenKind::ShakeRotation, duration);
        record.getter = [g = std::forward<Get>(get)](float* out) mutable { TweenValueTraits<Quat>::pack(g(), out); };
        record.setter = [s = std::forward<Set>(set)](const float* in) mutable { s(TweenValueTraits<Quat>::unpack(in)); };
        buildShake(record, settings);
        return handle(index);
    }

    // Steps every playing tween once: `scaledDt` for tweens on game time, `unscaledDt` for the others.
    void advance(double scaledDt, double unscaledDt);
    const char* serviceName() const override { return "Tweens"; }
    ProfileSection profileSection() const override { return ProfileSection::Tweens; }
    void afterUpdate(double scaledDt, double unscaledDt) override { advance(scaledDt, unscaledDt); }
    void beforeTeardown() override { killAll(); }

    // Kills every tween and sequence; with `complete`, each first completes (calling its callbacks).
    void killAll(bool complete = false);
    // Kills the tweens tied to `target`, and the sequences with a leg tied to it; returns how many.
    int killTarget(const EngineObject& target, bool complete = false);
    // Tweens and sequences alive (legs count as part of their sequence).
    std::size_t activeCount() const;

private:
    friend class Tween;
    struct Made {
        std::uint32_t index;
        TweenRecord& record;
    };
    static constexpr std::uint32_t ChunkSize = 256;
    using Chunk = std::array<TweenRecord, ChunkSize>;

    TweenRecord& at(std::uint32_t index) { return (*chunks_[index / ChunkSize])[index % ChunkSize]; }
    const TweenRecord& at(std::uint32_t index) const { return (*chunks_[index / ChunkSize])[index % ChunkSize]; }
    // The live record `handle` refers to (a leg's handle: its sequence), or nullptr.
    TweenRecord* find(const Tween& handle, std::uint32_t* index = nullptr);
    const TweenRecord* find(const Tween& handle) const;
    // The live record itself, legs included, or nullptr.
    TweenRecord* exact(const Tween& handle, std::uint32_t* index = nullptr);
    const TweenRecord* exact(const Tween& handle) const;
    Made make(TweenKind kind, double duration);
    Tween handle(std::uint32_t index) { return Tween(this, alive_, index, at(index).generation); }
    template <class T>
    void setFreeValue(TweenRecord& r, T start, T end) {
        TweenValueTraits<T>::pack(start, r.start);
        TweenValueTraits<T>::pack(start, r.current);
        TweenValueTraits<T>::pack(end, r.end);
        r.started = true;
    }
    void buildShake(TweenRecord& r, const ShakeSettings& settings);

    // Steps: every function taking an index re-reads the record after running callbacks, and
    // returns false once the tween has ended meanwhile.
    void step(std::uint32_t index, double dt);
    bool begin(std::uint32_t index);
    // Sets the value at the record's position (with `toEnd`: at the end of the last play, or of
    // the current one for endless loops); `finished` tells whether that is the end of the last play.
    bool apply(std::uint32_t index, bool& finished, bool toEnd = false);
    void computeValue(TweenRecord& r, std::int64_t play, float eased, float* out) const;
    void stepSequence(std::uint32_t index, double dt, bool toEnd);
    void moveTimeline(std::uint32_t index, double from, double to);
    void sampleLeg(TweenLeg& leg, double local);
    bool legTargetDestroyed(const TweenRecord& r) const;
    void finish(std::uint32_t index);
    void completeNow(std::uint32_t index);
    // Ends a tween without calling anything.
    void kill(std::uint32_t index);
    void release(std::uint32_t index);
    void flushReleases();
    void compact();
    bool call(std::uint32_t index, TweenCallback& fn, std::uint8_t runningBit, const char* what);
    bool callSetter(std::uint32_t index);
    void failedSetter(std::uint32_t index, std::exception_ptr error);
    bool safeToRelease() const { return !inAdvance_ && depth_ == 0; }

    // Handle operations.
    void setEase(const Tween& t, TweenEase ease);
    void setLoops(const Tween& t, int loops, TweenLoopType type);
    void setDelay(const Tween& t, double seconds);
    void makeFrom(const Tween& t);
    void setCallback(const Tween& t, TweenCallback callback, bool completion);
    void setUnscaled(const Tween& t, bool unscaled);
    void setTarget(const Tween& t, const EngineObject& target);
    void addLeg(const Tween& sequence, const Tween* leg, double at, TweenCallback callback, double interval, int mode);

    Random& random_;
    std::shared_ptr<LivenessCell> alive_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::uint32_t used_ = 0;  // records handed out at least once, from the front of the pool
    std::vector<std::uint32_t> free_;
    std::vector<std::uint32_t> active_;  // standalone tweens and sequences in creation order; NoTween marks a hole
    std::size_t holes_ = 0;
    std::vector<std::uint32_t> pendingRelease_;
    bool inAdvance_ = false;
    int depth_ = 0;  // callbacks running
};

template <class T>
T Tween::value() const {
    TweenManager* m = live();
    if (!m) return T{};
    const TweenRecord* r = m->exact(*this);
    return r ? TweenValueTraits<T>::unpack(r->current) : T{};
}

}  // namespace tw
