#pragma once
// How UI values are authored in stored object files: a Vec2 as [x, y], a Color as [r, g, b] or
// [r, g, b, a].
#include "platform/engine/StoredValue.h"
#include "platform/engine/Math.h"

namespace tw {

template <>
struct StoredValue<Vec2> {
    static std::string form() { return "[x, y]"; }
    static Vec2 decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) throw StoredObjectError("expected [x, y]");
        return {StoredValue<float>::decode(j[0], ids), StoredValue<float>::decode(j[1], ids)};
    }
};

template <>
struct StoredValue<Color> {
    static std::string form() { return "[r, g, b] or [r, g, b, a]"; }
    static Color decode(const nlohmann::json& j, const StoredObjectIds& ids) {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw StoredObjectError("expected [r, g, b] or [r, g, b, a]");
        for (const auto& v : j)
            if (!v.is_number()) throw StoredObjectError("expected numbers");
        auto at = [&](std::size_t i) { return StoredValue<float>::decode(j[i], ids); };
        return {at(0), at(1), at(2), j.size() == 4 ? at(3) : 1.0f};
    }
};

}  // namespace tw
