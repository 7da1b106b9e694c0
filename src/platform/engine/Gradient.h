#pragma once
// Gradient: a colour gradient, colour keys (red, green, blue, alpha) at times 0..1, blended linearly
// between keys; before the first key it gives the first key's colour and after the last the last's.
// A gradient without keys gives opaque white. A plain value type.
//
// In stored object files a gradient is an array of keys, each {"time": t, "color": [r, g, b(, a)]}:
//     "gradient": [{"time": 0, "color": [1, 0, 0]}, {"time": 1, "color": [0, 0, 1, 1]}]
// Times must lie in 0..1.
#include <vector>

#include "platform/engine/StoredMath.h"

namespace tw {

struct GradientKey {
    float time = 0;
    Color color;
    friend bool operator==(const GradientKey&, const GradientKey&) = default;
};

class Gradient {
public:
    Gradient() = default;
    // Throws std::invalid_argument for a time outside 0..1 (or NaN).
    explicit Gradient(std::vector<GradientKey> keys);
    const std::vector<GradientKey>& keys() const { return keys_; }
    // Adds a key, keeping the keys in time order (a key at an existing time goes after it).
    void addKey(float time, Color color);
    void clear() { keys_.clear(); }
    // The colour at `t`; t outside 0..1 gives the colour at the nearer end.
    Color evaluate(float t) const;
    friend bool operator==(const Gradient&, const Gradient&) = default;

private:
    std::vector<GradientKey> keys_;
};

template <>
struct StoredValue<Gradient> {
    static std::string form() { return "[{\"time\": t, \"color\": [r, g, b] or [r, g, b, a]}, ...]"; }
    static Gradient decode(const nlohmann::json& j, const StoredObjectIds& ids);
};

}  // namespace tw
