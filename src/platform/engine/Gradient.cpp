/*
 * Keeps colour keys sorted by time and blends the two neighbours of a given time. Both the
 * constructor and the stored-file decoder add keys through addKey, which keeps the order that the
 * binary search in evaluate relies on.
 */
#include "platform/engine/Gradient.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tw {

Gradient::Gradient(std::vector<GradientKey> keys) {
    for (const auto& k : keys) addKey(k.time, k.color);
}

void Gradient::addKey(float time, Color color) {
    // The negated test also refuses NaN, which has no place in a sorted order.
    if (!(time >= 0 && time <= 1)) throw std::invalid_argument("a gradient key's time must lie in 0..1, got " + std::to_string(time));
    auto at = std::upper_bound(keys_.begin(), keys_.end(), time, [](float t, const GradientKey& k) { return t < k.time; });
    keys_.insert(at, GradientKey{time, color});
}

Color Gradient::evaluate(float t) const {
    if (keys_.empty()) return {};
    if (!(t > keys_.front().time)) return keys_.front().color;  // NaN too
    if (t >= keys_.back().time) return keys_.back().color;
    // The end checks above leave t strictly between the first and last key, so `next` exists and
    // has a key before it. With keys at 0.2 and 0.6, t = 0.3 gives f = 0.1 / 0.4 = 0.25.
    auto next = std::upper_bound(keys_.begin(), keys_.end(), t, [](float v, const GradientKey& k) { return v < k.time; });
    const GradientKey& b = *next;
    const GradientKey& a = *(next - 1);
    float span = b.time - a.time;
    float f = span > 0 ? (t - a.time) / span : 1.0f;
    auto mix = [f](float x, float y) { return x + (y - x) * f; };
    return {mix(a.color.r, b.color.r), mix(a.color.g, b.color.g), mix(a.color.b, b.color.b), mix(a.color.a, b.color.a)};
}

Gradient StoredValue<Gradient>::decode(const nlohmann::json& j, const StoredObjectIds& ids) {
    if (!j.is_array()) throw StoredObjectError("expected an array of gradient keys");
    Gradient g;
    for (const auto& key : j) {
        if (!key.is_object() || !key.contains("time") || !key.contains("color") || key.size() != 2)
            throw StoredObjectError("expected a gradient key {\"time\": t, \"color\": [r, g, b, a]}");
        float time = StoredValue<float>::decode(key["time"], ids);
        // Checked ahead of addKey so that a bad time in a file is reported as a StoredObjectError,
        // not as addKey's std::invalid_argument.
        if (!(time >= 0 && time <= 1)) throw StoredObjectError("a gradient key's time must lie in 0..1, got " + key["time"].dump());
        g.addKey(time, StoredValue<Color>::decode(key["color"], ids));
    }
    return g;
}

}  // namespace tw
