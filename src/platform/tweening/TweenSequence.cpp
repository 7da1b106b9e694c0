// Sequences: a timeline of legs (tweens, callbacks, intervals) played as one tween, with loops.
//
// Moving the timeline from one position to another updates every tween leg whose span the move
// touches, in timeline order going forward and in reverse order going back, so that of two legs on
// one property the later leg's value wins going forward and the earlier leg's start wins when the
// timeline is rewound. A Restart loop rewinds to 0 before each new play (every leg back at its start,
// the value it read when it first began); a Yoyo loop plays the timeline backwards every other play.
#include <algorithm>
#include <stdexcept>

#include "platform/tweening/TweenManager.h"

namespace tw {
namespace {

constexpr double Epsilon = 1e-6;

}  // namespace

void TweenManager::addLeg(const Tween& sequence, const Tween* leg, double at, TweenCallback callback, double interval,
                          int mode) {
    std::uint32_t seqIndex = 0;
    TweenRecord* s = exact(sequence, &seqIndex);
    if (!s) return;
    if (s->kind != TweenKind::Sequence) throw std::logic_error("only a sequence takes legs");
    if (s->stepped) throw std::logic_error("a sequence cannot change once it has begun to play");
    TweenLeg entry;
    switch (mode) {
        case 3:  // interval
            s->timelineEnd += interval > 0 ? interval : 0;
            s->duration = s->timelineEnd;
            return;
        case 4:  // callback
            entry.start = s->timelineEnd;
            entry.callback = std::move(callback);
            break;
        default: {
            std::uint32_t legIndex = 0;
            TweenRecord* c = exact(*leg, &legIndex);
            if (!c) throw std::invalid_argument("a sequence's leg must be an active tween");
            if (c->kind == TweenKind::Sequence) throw std::logic_error("a sequence cannot be a leg of another sequence");
            if (c->owner >= 0) throw std::logic_error("the tween is already a leg of a sequence");
            if (c->stepped) throw std::logic_error("a tween that has begun to play cannot become a leg");
            if (c->loops < 0) throw std::invalid_argument("a leg of a sequence cannot loop without end");
            entry.index = legIndex;
            entry.generation = c->generation;
            entry.length = c->delay + c->duration * c->loops;
            entry.start = mode == 0 ? s->timelineEnd : mode == 1 ? s->lastAppendStart : (at > 0 ? at : 0);
            if (mode == 0) s->lastAppendStart = entry.start;
            // The leg now plays only through its sequence.
            active_[static_cast<std::size_t>(c->activeSlot)] = NoTween;
            ++holes_;
            c->activeSlot = -1;
            c->owner = static_cast<std::int32_t>(seqIndex);
        }
    }
    s->timelineEnd = std::max(s->timelineEnd, entry.start + entry.length);
    s->duration = s->timelineEnd;
    auto place = std::upper_bound(s->legs.begin(), s->legs.end(), entry.start,
                                  [](double start, const TweenLeg& l) { return start < l.start; });
    s->legs.insert(place, std::move(entry));
}

bool TweenManager::legTargetDestroyed(const TweenRecord& r) const {
    for (const TweenLeg& leg : r.legs) {
        if (leg.index == NoTween) continue;
        const TweenRecord& c = at(leg.index);
        if (c.generation == leg.generation && c.target && !c.target->alive) return true;
    }
    return false;
}

void TweenManager::stepSequence(std::uint32_t index, double dt, bool toEnd) {
    TweenRecord& r = at(index);
    if (legTargetDestroyed(r)) {
        kill(index);
        return;
    }
    const std::uint32_t generation = r.generation;
    auto alive = [&] { return r.generation == generation && r.state == TweenState::Live; };
    const double length = r.duration;
    const bool yoyo = r.loopType == TweenLoopType::Yoyo;
    bool finished = false;
    if (length <= 0) {
        // A timeline of no length plays once per step and ends at its first step unless endless.
        moveTimeline(index, 0, 0);
        if (!alive()) return;
        ++r.play;
        finished = r.loops >= 0 || toEnd;
    } else {
        double remaining = dt;
        if (toEnd) remaining = r.loops >= 0 ? static_cast<double>(r.loops - r.play) * length - r.local : length - r.local;
        r.position += remaining;
        while (true) {
            const bool backward = yoyo && (r.play & 1);
            auto at = [&](double local) { return backward ? length - local : local; };
            const double room = length - r.local;
            if (remaining < room - Epsilon) {
                double next = r.local + remaining;
                moveTimeline(index, at(r.local), at(next));
                if (!alive()) return;
                r.local = next;
                break;
            }
            moveTimeline(index, at(r.local), at(length));
            if (!alive()) return;
            remaining = std::max(0.0, remaining - room);
            ++r.play;
            r.local = 0;
            if ((r.loops >= 0 && r.play >= r.loops) || (toEnd && r.loops < 0)) {
                finished = true;
                break;
            }
            // Whole plays this step passes over are skipped, keeping a Yoyo's direction.
            if (remaining > 2 * length) {
                auto skip = static_cast<std::int64_t>(remaining / length) - 1;
                if (r.loops >= 0) skip = std::min<std::int64_t>(skip, r.loops - r.play - 1);
                if (yoyo && skip % 2) --skip;
                if (skip > 0) {
                    r.play += skip;
                    remaining -= static_cast<double>(skip) * length;
                }
            }
            if (!yoyo) {
                moveTimeline(index, length, 0);  // rewind for the next play
                if (!alive()) return;
            }
        }
    }
    if (r.hasUpdate && !call(index, r.onUpdate, RunningUpdate, "update callback")) return;
    if (finished) finish(index);
}

void TweenManager::moveTimeline(std::uint32_t index, double from, double to) {
    TweenRecord& r = at(index);
    const std::uint32_t generation = r.generation;
    auto alive = [&] { return r.generation == generation && r.state == TweenState::Live; };
    // Legs cannot be added once the sequence plays, so the list stays put while callbacks run.
    auto& legs = r.legs;
    if (to >= from) {
        // Each point of the timeline belongs to one move: [from, to), and the end to the move reaching it.
        const bool toEnd = to >= r.duration;
        for (std::size_t i = 0; i < legs.size(); ++i) {
            TweenLeg& leg = legs[i];
            if (leg.callback) {
                if (leg.start >= from && (leg.start < to || (toEnd && leg.start <= to))) {
                    call(index, leg.callback, 0, "sequence callback");
                    if (!alive()) return;
                }
                continue;
            }
            if (leg.index == NoTween) continue;
            if (leg.start + leg.length < from - Epsilon || leg.start > to + Epsilon) continue;
            sampleLeg(leg, std::clamp(to - leg.start, 0.0, leg.length));
            if (!alive()) return;
        }
    } else {
        for (std::size_t i = legs.size(); i-- > 0;) {
            TweenLeg& leg = legs[i];
            if (leg.callback || leg.index == NoTween) continue;
            if (leg.start > from + Epsilon || leg.start + leg.length < to - Epsilon) continue;
            sampleLeg(leg, std::clamp(to - leg.start, 0.0, leg.length));
            if (!alive()) return;
        }
    }
}

void TweenManager::sampleLeg(TweenLeg& leg, double local) {
    const std::uint32_t index = leg.index;
    TweenRecord& c = at(index);
    if (c.generation != leg.generation || c.state != TweenState::Live) return;
    double t = local - c.delay;
    if (t < 0) {
        if (!c.started) return;  // not reached yet: its property is left alone
        t = 0;
    }
    if (!c.started && !begin(index)) return;
    c.position = t;
    bool finished = false;
    if (!apply(index, finished)) return;
    if (c.hasUpdate) call(index, c.onUpdate, RunningUpdate, "update callback");
}

}  // namespace tw
