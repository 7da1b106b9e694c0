// The Tween handle's operations, and the manager's side of them: settings of a tween before and
// while it plays.
#include "platform/tweening/Tween.h"

#include <stdexcept>
#include <string>

#include "platform/tweening/TweenManager.h"

namespace tw {

// live() has to come first: the handle keeps a plain manager pointer, which may dangle once the
// manager is gone, and live() turns that into null. The other operations here start the same way.
bool Tween::isActive() const {
    TweenManager* m = live();
    return m && m->find(*this) != nullptr;
}

bool Tween::isPlaying() const {
    TweenManager* m = live();
    const TweenRecord* r = m ? m->find(*this) : nullptr;
    return r && !r->paused;
}

// find() does two jobs: it rejects a handle whose tween has ended and fills in the index that both
// endings work on. Without a match nothing is touched, so killing twice is harmless.
void Tween::kill(bool complete) const {
    TweenManager* m = live();
    std::uint32_t index = 0;
    if (!m || !m->find(*this, &index)) return;
    if (complete)
        m->completeNow(index);
    else
        m->kill(index);
}

void Tween::complete() const { kill(true); }

void Tween::pause() const {
    TweenManager* m = live();
    if (TweenRecord* r = m ? m->find(*this) : nullptr) {
        r->paused = true;
        // play() does not turn this flag back on. setDelay() clears it too when it starts a wait,
        // so neither a pause nor a new wait begins with it set.
        r->fast = false;
    }
}

void Tween::play() const {
    TweenManager* m = live();
    if (TweenRecord* r = m ? m->find(*this) : nullptr) r->paused = false;
}

double Tween::elapsed() const {
    TweenManager* m = live();
    const TweenRecord* r = m ? m->find(*this) : nullptr;
    // A tween of zero length reports 0 here whatever its position holds.
    if (!r || r->duration <= 0) return 0;
    return r->position;
}

double Tween::duration() const {
    TweenManager* m = live();
    const TweenRecord* r = m ? m->find(*this) : nullptr;
    return r ? r->duration : 0;
}

Tween& Tween::setEase(TweenEase ease) {
    // The check comes before live(), so a bad curve throws even on a dead handle.
    checkTweenEase(ease);
    if (TweenManager* m = live()) m->setEase(*this, ease);
    return *this;
}

Tween& Tween::setLoops(int loops, TweenLoopType type) {
    if (static_cast<int>(type) >= TweenLoopTypeCount)
        throw std::invalid_argument("loop type code " + std::to_string(static_cast<int>(type)) +
                                    " is not a TweenLoopType (0..2)");
    if (TweenManager* m = live()) m->setLoops(*this, loops, type);
    return *this;
}

Tween& Tween::setDelay(double seconds) {
    if (TweenManager* m = live()) m->setDelay(*this, seconds);
    return *this;
}

Tween& Tween::from() {
    if (TweenManager* m = live()) m->makeFrom(*this);
    return *this;
}

Tween& Tween::onComplete(TweenCallback callback) {
    if (TweenManager* m = live()) m->setCallback(*this, std::move(callback), true);
    return *this;
}

Tween& Tween::onUpdate(TweenCallback callback) {
    if (TweenManager* m = live()) m->setCallback(*this, std::move(callback), false);
    return *this;
}

Tween& Tween::setUnscaled(bool unscaled) {
    if (TweenManager* m = live()) m->setUnscaled(*this, unscaled);
    return *this;
}

Tween& Tween::setTarget(const EngineObject& target) {
    if (TweenManager* m = live()) m->setTarget(*this, target);
    return *this;
}

Tween& Tween::append(const Tween& leg) {
    // The last argument tells addLeg() what is added: 0 append, 1 join, 2 insert, 3 interval, 4
    // callback. The calls below pass null or 0 for whatever their kind does not use.
    if (TweenManager* m = live()) m->addLeg(*this, &leg, 0, nullptr, 0, 0);
    return *this;
}

Tween& Tween::join(const Tween& leg) {
    if (TweenManager* m = live()) m->addLeg(*this, &leg, 0, nullptr, 0, 1);
    return *this;
}

Tween& Tween::insert(double at, const Tween& leg) {
    if (TweenManager* m = live()) m->addLeg(*this, &leg, at, nullptr, 0, 2);
    return *this;
}

Tween& Tween::appendInterval(double seconds) {
    if (TweenManager* m = live()) m->addLeg(*this, nullptr, 0, nullptr, seconds, 3);
    return *this;
}

Tween& Tween::appendCallback(TweenCallback callback) {
    if (TweenManager* m = live()) m->addLeg(*this, nullptr, 0, std::move(callback), 0, 4);
    return *this;
}

// Nothing here tests for play or for an owning sequence, so a new curve is stored even in mid-play
// or on a leg.
void TweenManager::setEase(const Tween& t, TweenEase ease) {
    TweenRecord* r = exact(t);
    if (!r) return;
    if (r->kind == TweenKind::Sequence) throw std::logic_error("a sequence has no ease of its own: give its legs one");
    r->ease = ease;
}

void TweenManager::setLoops(const Tween& t, int loops, TweenLoopType type) {
    TweenRecord* r = exact(t);
    if (!r) return;
    if (r->owner >= 0) throw std::logic_error("a leg's loops are fixed once it is in a sequence");
    // A sequence asked for Incremental gets Restart silently, with no exception.
    if (r->kind == TweenKind::Sequence && type == TweenLoopType::Incremental) type = TweenLoopType::Restart;
    // Stored counts are either positive or exactly -1 for endless: 0 becomes 1, -5 becomes -1, 3
    // stays 3.
    r->loops = loops == 0 ? 1 : loops < 0 ? -1 : loops;
    r->loopType = type;
}

void TweenManager::setDelay(const Tween& t, double s) {
    TweenRecord* r = exact(t);
    if (!r) return;
    if (r->owner >= 0) throw std::logic_error("a leg's delay is fixed once it is in a sequence");
    // Having stepped is not enough to count as begun: while the stored delay is above 0 it can
    // still be changed. makeFrom() uses the same test.
    if (r->stepped && r->delay <= 0) return;  // the first play has begun
    // The comparison is false for NaN, which therefore ends up as 0 like a negative delay.
    r->delay = s > 0 ? s : 0;
    r->waiting = r->delay > 0;
    if (r->waiting) r->fast = false;
}

void TweenManager::makeFrom(const Tween& t) {
    std::uint32_t index = 0;
    TweenRecord* r = exact(t, &index);
    if (!r) return;
    if (r->kind == TweenKind::Sequence || r->kind == TweenKind::ShakePosition || r->kind == TweenKind::ShakeRotation)
        throw std::logic_error("only a tween to an end value has a from-mode");
    if ((r->stepped && r->delay <= 0) || r->owner >= 0)
        throw std::logic_error("from-mode must be set before the tween begins to play");
    // The swap below needs both ends filled in, so a tween not yet started goes through begin()
    // first; if that fails, the record's ends stay unswapped.
    if (!r->started && !begin(index)) return;
    // With a property at 2 and an end value of 10, start becomes 10 and end 2. The copy then makes
    // current 10, and callSetter() shows it at once instead of on the first step.
    for (int i = 0; i < 4; ++i) std::swap(r->start[i], r->end[i]);
    std::copy(std::begin(r->start), std::end(r->start), r->current);
    callSetter(index);
}

void TweenManager::setCallback(const Tween& t, TweenCallback callback, bool completion) {
    TweenRecord* r = exact(t);
    if (!r) return;
    // Assigning a SmallFunction destroys the callable it held, which must not happen while that
    // callable is executing. Only the matching bit is tested, so an update callback may still
    // replace the completion callback.
    if (r->running & (completion ? RunningComplete : RunningUpdate))
        throw std::logic_error("a tween's callback cannot be replaced while it runs");
    if (completion) {
        r->onComplete = std::move(callback);
    } else {
        r->onUpdate = std::move(callback);
        // Mirrors whether onUpdate holds a callable, so it must change with it; passing an empty
        // callback clears both.
        r->hasUpdate = static_cast<bool>(r->onUpdate);
    }
}

void TweenManager::setUnscaled(const Tween& t, bool unscaled) {
    if (TweenRecord* r = exact(t)) r->unscaled = unscaled;
}

void TweenManager::setTarget(const Tween& t, const EngineObject& target) {
    TweenRecord* r = exact(t);
    if (!r) return;
    r->targetCell = target.liveness();
    // This raw pointer borrows from targetCell, which keeps the cell alive, so the two must be
    // replaced together and in this order.
    r->target = r->targetCell.get();
    r->targetId = target.instanceId();
}

}  // namespace tw
