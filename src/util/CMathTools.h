#pragma once
// CMathTools: the scripts' small geometry: the even-odd point-in-polygon test in 2D and the
// rotation of a point about an axis through an origin. Static operations, no state.
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Math.h"

namespace tw {

struct CMathTools {
    static bool PointInPolygon2D(Vec2 point, const std::vector<Vec2>& polygon);
    // `point` rotated by `angle` degrees about the line through `origin` along `axis` (Rodrigues'
    // formula with the normalised axis; a zero axis leaves the point where it is).
    static Vec3 PointRotateAroundAxis(Vec3 point, Vec3 origin, Vec3 axis, float angle);
};

}  // namespace tw
