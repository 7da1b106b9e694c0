// The crossing of a clip's events by play time (AnimationClip.h: eventsCrossed).
#pragma once
#include <algorithm>
#include <cmath>

namespace tw {

template <class Fire>
void eventsCrossed(const AnimationClip& clip, WrapMode mode, double from, double to, bool includeFrom, Fire&& fire) {
    const auto& events = clip.events();
    if (events.empty() || !(to > from)) return;
    const double length = clip.length();
    auto crossed = [&](double at) { return (at > from || (includeFrom && at == from)) && at <= to; };
    if (length <= 0 || mode == WrapMode::Once || mode == WrapMode::ClampForever || mode == WrapMode::Default) {
        for (const auto& e : events)
            if (crossed(e.time)) fire(e);
        return;
    }
    // Loop: passes of `length`; ping-pong: a pass forth then a pass back, `2 length` together.
    const bool pingPong = mode == WrapMode::PingPong;
    const double period = pingPong ? 2 * length : length;
    double first = std::floor(from / period);
    if (first < 0) first = 0;
    // A frame that spans more passes than MaxPasses (a tiny clip played very fast) meets the events
    // of the last passes only: a frame never calls more than a bounded number of functions.
    constexpr double MaxPasses = 64;
    first = std::max(first, std::floor(to / period) - (MaxPasses - 1));
    for (double k = first; k * period <= to; k += 1) {
        const double start = k * period;
        for (const auto& e : events)
            if (crossed(start + e.time)) fire(e);
        if (!pingPong) continue;
        // Going back: reversed order, skipping the turning points (met once, going forth).
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->time > 0 && it->time < length && crossed(start + 2 * length - it->time)) fire(*it);
    }
}

}  // namespace tw
