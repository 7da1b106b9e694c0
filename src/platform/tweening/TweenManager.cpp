/*
 * Runs tweens out of a pool of records addressed by index, with a list of active indices that
 * advance walks in creation order. A record goes from Live to Dead in kill and to Free in release,
 * and its generation is raised on the way so that old handles stop matching. User callables run
 * with depth_ raised or inside an advance, and kill then queues the record in pendingRelease_
 * instead of destroying a callable that may be running. A step goes through begin, apply, the
 * update callback and finish, and stops as soon as one of them reports that the tween has ended.
 */
#include "platform/tweening/TweenManager.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/tweening/TweenMath.h"

namespace tw {
namespace {

// A play ends when its position is within a microsecond of its end, so that frame times that do
// not add up exactly (ten steps of 0.1 s) still end a one-second play on the tenth step.
constexpr double Epsilon = 1e-6;

double seconds(double s) { return s > 0 ? s : 0; }  // negative and NaN count as 0

int components(TweenKind kind) {
    switch (kind) {
        case TweenKind::Float: return 1;
        case TweenKind::Vec2: return 2;
        case TweenKind::Vec3:
        case TweenKind::ShakePosition: return 3;
        default: return 4;
    }
}

void logFailure(const char* what, const char* message) {
    Log::error(std::string("tween ") + what + " failed: " + message);
}

// Runs fn, logging whatever it throws as a failure of `what`; true when it returned normally.
template <class F>
bool runLogged(const char* what, F&& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        logFailure(what, e.what());
    } catch (...) {
        logFailure(what, "unknown error");
    }
    return false;
}

}  // namespace

TweenManager::TweenManager(Random& random) : random_(random), alive_(std::make_shared<LivenessCell>()) {}

TweenManager::TweenManager(Engine& engine) : TweenManager(engine.random) {}

// Handles share this cell with the manager, so they can still read it after the manager is gone.
TweenManager::~TweenManager() { alive_->alive = false; }

// Takes the most recently freed record, or the next unused one. A reused record still holds its
// previous values, so a new field in TweenRecord needs a reset here. The generation is left alone
// on purpose: resetting it could make an old handle match the new tween.
TweenManager::Made TweenManager::make(TweenKind kind, double duration) {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        // Chunks are held by pointer, so growing the pool does not move records, and a
        // TweenRecord& stays valid while a callback makes more tweens.
        if (used_ == chunks_.size() * ChunkSize) chunks_.push_back(std::make_unique<Chunk>());
        index = used_++;
    }
    TweenRecord& r = at(index);
    r.state = TweenState::Live;
    r.kind = kind;
    r.ease = kind == TweenKind::ShakePosition || kind == TweenKind::ShakeRotation ? TweenEase::Linear : TweenEase::Unset;
    r.loopType = TweenLoopType::Restart;
    r.paused = r.unscaled = r.started = r.stepped = r.hasUpdate = r.finishing = r.fast = false;
    r.running = 0;
    r.loops = 1;
    r.owner = -1;
    r.delay = 0;
    r.waiting = false;
    r.duration = seconds(duration);
    r.invDuration = r.duration > 0 ? 1 / r.duration : 0;
    r.position = 0;
    r.target = nullptr;
    r.targetId = 0;
    std::fill(std::begin(r.start), std::end(r.start), 0.0f);
    std::fill(std::begin(r.end), std::end(r.end), 0.0f);
    std::fill(std::begin(r.current), std::end(r.current), 0.0f);
    r.timelineEnd = r.lastAppendStart = r.local = 0;
    r.play = 0;
    r.activeSlot = static_cast<std::int32_t>(active_.size());
    active_.push_back(index);
    return {index, r};
}

Tween TweenManager::sequence() {
    auto made = make(TweenKind::Sequence, 0);
    made.record.started = true;
    return handle(made.index);
}

TweenRecord* TweenManager::exact(const Tween& h, std::uint32_t* index) {
    // The index is checked before the record is touched, since at() does no bounds check. A handle
    // whose tween was killed fails on the generation, even if the record is in use again.
    if (h.manager_ != this || h.index_ >= used_) return nullptr;
    TweenRecord& r = at(h.index_);
    if (r.generation != h.generation_ || r.state != TweenState::Live) return nullptr;
    if (index) *index = h.index_;
    return &r;
}

const TweenRecord* TweenManager::exact(const Tween& h) const {
    return const_cast<TweenManager*>(this)->exact(h, nullptr);
}

TweenRecord* TweenManager::find(const Tween& h, std::uint32_t* index) {
    std::uint32_t i = 0;
    TweenRecord* r = exact(h, &i);
    // A leg is controlled through its sequence, so its handle resolves to the owner's record.
    if (r && r->owner >= 0) {
        i = static_cast<std::uint32_t>(r->owner);
        r = &at(i);
    }
    if (r && index) *index = i;
    return r;
}

const TweenRecord* TweenManager::find(const Tween& h) const { return const_cast<TweenManager*>(this)->find(h, nullptr); }

std::size_t TweenManager::activeCount() const { return active_.size() - holes_; }

void TweenManager::advance(double scaledDt, double unscaledDt) {
    if (inAdvance_) return;  // an advance from inside a callback would step tweens twice
    struct Scope {
        TweenManager& m;
        ~Scope() {
            m.inAdvance_ = false;
            m.flushReleases();
            if (m.holes_) m.compact();
        }
    } scope{*this};
    inAdvance_ = true;
    scaledDt = seconds(scaledDt);
    unscaledDt = seconds(unscaledDt);
    // Tweens made during this advance are appended past `n` and take their first step next time.
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = active_[i];
        if (index == NoTween) continue;
        TweenRecord& r = at(index);
        // This path skips the checks for paused, waiting and started, so code that changes one of
        // them must also clear fast, or the change is not noticed here.
        if (r.fast) {
            // The common case inline: a started tween of numbers inside its first play.
            if (r.target && !r.target->alive) {
                kill(index);
                continue;
            }
            const double dt = r.unscaled ? unscaledDt : scaledDt;
            const double position = r.position + dt;
            // Inside the first play neither the loop type nor the loop count affects the value, so
            // they are not looked at. Reaching the end of the play goes to step, which handles
            // both.
            if (position + Epsilon < r.duration) {
                r.position = position;
                const float f = static_cast<float>(position * r.invDuration);
                const float eased = f <= 0 ? 0.0f : evaluateEase(r.ease, f);
                // All four lanes, whatever the kind: the unused ones hold zeros and stay zero.
                for (int c = 0; c < 4; ++c) r.current[c] = r.start[c] + (r.end[c] - r.start[c]) * eased;
                if (r.setter) {
                    // No record is released inside an advance (inAdvance_), so depth_ need not rise.
                    r.running |= RunningSetter;
                    try {
                        r.setter(r.current);
                    } catch (...) {
                        r.running &= static_cast<std::uint8_t>(~RunningSetter);
                        failedSetter(index, std::current_exception());
                        continue;
                    }
                    r.running &= static_cast<std::uint8_t>(~RunningSetter);
                    if (r.state != TweenState::Live) continue;
                }
                if (r.hasUpdate) call(index, r.onUpdate, RunningUpdate, "update callback");
                continue;
            }
            step(index, dt);
            continue;
        }
        if (r.paused) continue;
        if (r.target && !r.target->alive) {
            kill(index);
            continue;
        }
        step(index, r.unscaled ? unscaledDt : scaledDt);
        // Records are not released inside an advance, so `r` is still this tween's.
        r.fast = r.state == TweenState::Live && r.started && !r.waiting && !r.paused &&
                 (r.kind <= TweenKind::Vec3 || r.kind == TweenKind::Color);
    }
}

void TweenManager::step(std::uint32_t index, double dt) {
    TweenRecord& r = at(index);
    r.stepped = true;
    if (r.waiting) {
        r.delay -= dt;
        if (r.delay > 0) return;
        // The time left over after the delay goes into the first play: with 0.1 s of delay left
        // and a step of 0.3 s, the tween moves by 0.2 s.
        dt = -r.delay;
        r.delay = 0;
        r.waiting = false;
    }
    if (r.kind == TweenKind::Sequence) {
        stepSequence(index, dt, false);
        return;
    }
    if (!r.started && !begin(index)) return;
    r.position += r.duration > 0 ? dt : 1;  // a zero-length tween counts its plays instead
    bool finished = false;
    if (!apply(index, finished)) return;
    if (r.hasUpdate && !call(index, r.onUpdate, RunningUpdate, "update callback")) return;
    if (finished) finish(index);
}

bool TweenManager::begin(std::uint32_t index) {
    TweenRecord& r = at(index);
    // Set before the getter runs, so that a getter completing its own tween does not enter begin
    // again.
    r.started = true;
    if (!r.getter) return true;
    std::uint32_t generation = r.generation;
    ++depth_;
    const bool ok = runLogged("getter", [&] { r.getter(r.start); });
    --depth_;
    if (ok && r.generation == generation && r.state == TweenState::Live) {
        std::copy(std::begin(r.start), std::end(r.start), r.current);
        return true;
    }
    kill(index);
    if (safeToRelease()) flushReleases();
    return false;
}

bool TweenManager::apply(std::uint32_t index, bool& finished, bool toEnd) {
    TweenRecord& r = at(index);
    std::int64_t play;
    float f;
    if (r.duration > 0 && !toEnd && r.position + Epsilon < r.duration) {
        play = 0;  // inside the first play
        f = static_cast<float>(r.position * r.invDuration);
    } else if (r.duration <= 0) {
        // With zero duration the position counts steps, so the first step of an endless loop is
        // play 0. A finite tween jumps straight to its last play, whose parity still matters: two
        // yoyo loops end at play 1 and so back at the start value.
        play = std::max<std::int64_t>(0, static_cast<std::int64_t>(r.position) - 1);
        f = 1;
        if (r.loops >= 0 || r.owner >= 0) {
            finished = true;
            play = std::max(0, r.loops - 1);
        } else {
            finished = toEnd;
        }
    } else {
        // The position covers all plays together. With a duration of 2 and three loops, position
        // 3.5 gives q = 1.75, so play 1 at f = 0.75, which yoyo turns into 0.25 below.
        double q = (r.position + Epsilon) / r.duration;
        if (r.loops >= 0 && q >= r.loops) {
            finished = true;
            play = r.loops - 1;
            f = 1;
        } else if (toEnd) {
            finished = true;
            play = r.loops >= 0 ? r.loops - 1 : static_cast<std::int64_t>(std::floor(r.position / r.duration));
            r.position = static_cast<double>(play + 1) * r.duration;
            f = 1;
        } else {
            play = static_cast<std::int64_t>(std::floor(q));
            // The play number comes from q, which includes Epsilon, so a position just short of a
            // boundary already counts as the next play. The clamp turns the slightly negative
            // remainder into 0.
            f = static_cast<float>(std::clamp((r.position - static_cast<double>(play) * r.duration) / r.duration, 0.0, 1.0));
        }
    }
    float g = r.loopType == TweenLoopType::Yoyo && (play & 1) ? 1 - f : f;
    float eased = g >= 1 ? 1.0f : g <= 0 ? 0.0f : evaluateEase(r.ease, g);
    computeValue(r, play, eased, r.current);
    return callSetter(index);
}

void TweenManager::computeValue(TweenRecord& r, std::int64_t play, float eased, float* out) const {
    switch (r.kind) {
        case TweenKind::Quat: {
            Quat a = TweenValueTraits<Quat>::unpack(r.start), b = TweenValueTraits<Quat>::unpack(r.end);
            // Each play repeats the same turn from where the last one stopped. For 0 to 90 degrees
            // about one axis, play 2 runs from 180 to 270.
            if (r.loopType == TweenLoopType::Incremental && play > 0) {
                Quat delta = b * tweenmath::inverse(a);
                a = tweenmath::power(delta, static_cast<double>(play)) * a;
                b = delta * a;
            }
            TweenValueTraits<Quat>::pack(tweenmath::slerp(a, b, eased), out);
            return;
        }
        case TweenKind::ShakePosition:
        case TweenKind::ShakeRotation: {
            const auto& path = r.path;
            // The path needs at least two points, or the unsigned subtractions here and below go
            // wrong. With 11 points, eased 0.37 gives x = 3.7, which is 0.7 of the way from point
            // 3 to point 4. At eased 1 the clamp holds i at 9, so that i + 1 is still the last
            // point.
            const std::size_t segments = path.size() - 1;
            float x = eased * static_cast<float>(segments);
            std::size_t i = static_cast<std::size_t>(std::clamp(std::floor(x), 0.0f, static_cast<float>(segments - 1)));
            Vec3 offset = path[i] + (path[i + 1] - path[i]) * (x - static_cast<float>(i));
            if (r.kind == TweenKind::ShakePosition) {
                TweenValueTraits<Vec3>::pack(TweenValueTraits<Vec3>::unpack(r.start) + offset, out);
            } else {
                TweenValueTraits<Quat>::pack(TweenValueTraits<Quat>::unpack(r.start) * Quat::fromEuler(offset), out);
            }
            return;
        }
        case TweenKind::Sequence: return;
        default: {
            const int n = components(r.kind);
            const float loopsDone = r.loopType == TweenLoopType::Incremental ? static_cast<float>(play) : 0.0f;
            for (int i = 0; i < n; ++i) {
                float change = r.end[i] - r.start[i];
                // An incremental tween from 10 to 15 at play 2 and eased 0.4 gives 10 + 10 + 2 =
                // 22.
                out[i] = r.start[i] + change * loopsDone + change * eased;
            }
        }
    }
}

void TweenManager::failedSetter(std::uint32_t index, std::exception_ptr error) {
    // Rethrown inside runLogged so that the fast path in advance logs its failures the same way as
    // callSetter.
    runLogged("setter", [&] { std::rethrow_exception(error); });
    kill(index);
    if (safeToRelease()) flushReleases();
}

bool TweenManager::callSetter(std::uint32_t index) {
    TweenRecord& r = at(index);
    if (r.target && !r.target->alive) {
        kill(index);
        return false;
    }
    if (!r.setter) return true;
    // While depth_ is raised no record is released, so the state alone tells whether it ended meanwhile.
    ++depth_;
    r.running |= RunningSetter;
    const bool ok = runLogged("setter", [&] { r.setter(r.current); });
    r.running &= static_cast<std::uint8_t>(~RunningSetter);
    --depth_;
    bool alive = r.state == TweenState::Live;
    if (!ok && alive) kill(index);
    if (safeToRelease()) flushReleases();
    return ok && alive;
}

bool TweenManager::call(std::uint32_t index, TweenCallback& fn, std::uint8_t runningBit, const char* what) {
    TweenRecord& r = at(index);
    std::uint32_t generation = r.generation;
    // Raised so that a callback killing its own tween does not destroy fn while it runs. Whether
    // the tween survived is read before the flush below, which may free the record.
    ++depth_;
    r.running |= runningBit;
    runLogged(what, fn);
    r.running &= static_cast<std::uint8_t>(~runningBit);
    --depth_;
    bool alive = r.generation == generation && r.state == TweenState::Live;
    if (safeToRelease()) {
        flushReleases();
        if (holes_ * 2 > active_.size()) compact();
    }
    return alive;
}

void TweenManager::finish(std::uint32_t index) {
    TweenRecord& r = at(index);
    // Set before the callback, so that completing the tween from inside its own completion
    // callback just kills it instead of calling the callback again.
    r.finishing = true;
    if (r.onComplete && !call(index, r.onComplete, RunningComplete, "completion callback")) return;
    kill(index);
}

void TweenManager::completeNow(std::uint32_t index) {
    TweenRecord& r = at(index);
    if (r.state != TweenState::Live) return;
    // A tween whose target is gone ends here without callbacks, even when completion was asked
    // for.
    if (r.finishing || (r.target && !r.target->alive) || (r.kind == TweenKind::Sequence && legTargetDestroyed(r))) {
        kill(index);
        return;
    }
    r.delay = 0;
    r.waiting = false;
    r.stepped = true;
    if (r.kind == TweenKind::Sequence) {
        stepSequence(index, 0, true);
        return;
    }
    if (!r.started && !begin(index)) return;
    // Called from inside its own setter or update callback, the tween ends without calling that again.
    bool finished = false;
    if (!(r.running & RunningSetter) && !apply(index, finished, true)) return;
    if (r.hasUpdate && !(r.running & RunningUpdate) && !call(index, r.onUpdate, RunningUpdate, "update callback")) return;
    finish(index);
}

void TweenManager::kill(std::uint32_t index) {
    TweenRecord& r = at(index);
    if (r.state != TweenState::Live) return;
    r.state = TweenState::Dead;
    // From here on existing handles no longer match, even while the record still waits for
    // release.
    ++r.generation;
    if (r.activeSlot >= 0) {
        // Leaves a hole instead of erasing, because a loop over active_ may be running and its
        // positions must not shift. compact closes the holes later.
        active_[static_cast<std::size_t>(r.activeSlot)] = NoTween;
        ++holes_;
        r.activeSlot = -1;
    }
    // A leg's record may have been killed and reused on its own; the generation check keeps an
    // unrelated tween from being killed in its place.
    if (r.kind == TweenKind::Sequence)
        for (const TweenLeg& leg : r.legs)
            if (leg.index != NoTween && at(leg.index).generation == leg.generation) kill(leg.index);
    if (safeToRelease()) {
        release(index);
        if (holes_ * 2 > active_.size()) compact();
    } else {
        pendingRelease_.push_back(index);
    }
}

void TweenManager::release(std::uint32_t index) {
    TweenRecord& r = at(index);
    r.setter.reset();
    r.getter.reset();
    r.onUpdate.reset();
    r.onComplete.reset();
    r.targetCell.reset();
    r.target = nullptr;
    r.legs.clear();
    r.path.clear();
    r.state = TweenState::Free;
    // Put on the free list last: destroying the callables above may make new tweens, which must
    // not get this record while it is still being emptied.
    free_.push_back(index);
}

void TweenManager::flushReleases() {
    // Releasing destroys callables, whose captures may in turn end tweens: take one at a time.
    while (!pendingRelease_.empty()) {
        std::uint32_t index = pendingRelease_.back();
        pendingRelease_.pop_back();
        release(index);
    }
}

// Closes the holes while keeping creation order, and updates activeSlot, which kill uses to find a
// tween's entry.
void TweenManager::compact() {
    std::size_t j = 0;
    for (std::size_t i = 0; i < active_.size(); ++i) {
        std::uint32_t index = active_[i];
        if (index == NoTween) continue;
        at(index).activeSlot = static_cast<std::int32_t>(j);
        active_[j++] = index;
    }
    active_.resize(j);
    holes_ = 0;
}

void TweenManager::killAll(bool complete) {
    // Holding depth_ up for the whole loop keeps kill and call from compacting active_ under it.
    // Tweens made by callbacks land past n and are left alone.
    ++depth_;
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = active_[i];
        if (index == NoTween) continue;
        if (complete)
            completeNow(index);
        else
            kill(index);
    }
    --depth_;
    if (safeToRelease()) {
        flushReleases();
        compact();
    }
}

int TweenManager::killTarget(const EngineObject& target, bool complete) {
    const std::uint64_t id = target.instanceId();
    int count = 0;
    ++depth_;
    const std::size_t n = active_.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t index = active_[i];
        if (index == NoTween) continue;
        TweenRecord& r = at(index);
        bool hit = r.targetId == id;
        // A sequence is hit through any current leg tied to the target, and then ends as a whole.
        // It counts once, however many of its legs match.
        if (!hit && r.kind == TweenKind::Sequence)
            for (const TweenLeg& leg : r.legs)
                if (leg.index != NoTween && at(leg.index).generation == leg.generation && at(leg.index).targetId == id) hit = true;
        if (!hit) continue;
        ++count;
        if (complete)
            completeNow(index);
        else
            kill(index);
    }
    --depth_;
    if (safeToRelease()) {
        flushReleases();
        compact();
    }
    return count;
}

}  // namespace tw
