/*
 * Gives scripts stateless geometry on plain vectors, leaving the polygon test to the physics code
 * and computing the rotation itself in double precision, rounding to float at the end.
 */
#include "util/CMathTools.h"

#include <cmath>

#include "platform/physics/Colliders.h"

namespace tw {

bool CMathTools::PointInPolygon2D(Vec2 point, const std::vector<Vec2>& polygon) { return pointInPolygon2D(point, polygon); }

Vec3 CMathTools::PointRotateAroundAxis(Vec3 point, Vec3 origin, Vec3 axis, float angle) {
    const double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    // Written as a negation so that a NaN length also returns the point unchanged.
    if (!(len > 0)) return point;
    const double ax = axis.x / len, ay = axis.y / len, az = axis.z / len;
    const double vx = point.x - origin.x, vy = point.y - origin.y, vz = point.z - origin.z;
    const double theta = double(angle) * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    // The dot product gives the part along the axis, the cross product the sideways part. Turning
    // (1, 0, 0) by 90 degrees about z gives (0, 1, 0).
    const double d = ax * vx + ay * vy + az * vz;
    const double cx = ay * vz - az * vy, cy = az * vx - ax * vz, cz = ax * vy - ay * vx;
    return {static_cast<float>(vx * c + cx * s + ax * d * (1 - c) + origin.x),
            static_cast<float>(vy * c + cy * s + ay * d * (1 - c) + origin.y),
            static_cast<float>(vz * c + cz * s + az * d * (1 - c) + origin.z)};
}

}  // namespace tw
