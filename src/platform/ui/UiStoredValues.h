#pragma once
// How UI values are authored in stored object files: a Vec2 as [x, y], a Color as [r, g, b] or
// [r, g, b, a].
#include "platform/engine/ComponentTypes.h"
#include "platform/ui/UiGeometry.h"

namespace tw {

template <>
struct StoredValue<Vec2> {
    static Vec2 decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_array() || j.size() != 2 || !j[0].is_number() || !j[1].is_number()) throw StoredObjectError("expected [x, y]");
        return {j[0].get<float>(), j[1].get<float>()};
    }
};

template <>
struct StoredValue<Color> {
    static Color decode(const nlohmann::json& j, const StoredObjectIds&) {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4)) throw StoredObjectError("expected [r, g, b] or [r, g, b, a]");
        for (const auto& v : j)
            if (!v.is_number()) throw StoredObjectError("expected numbers");
        return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
    }
};

}  // namespace tw
