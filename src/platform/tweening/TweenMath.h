#pragma once
// Rotation arithmetic the tweens need beyond Math.h: interpolation along the short arc (extending
// past both ends for overshooting eases), inverse, powers and axis-angle rotations. Internal.
#include <cmath>

#include "platform/engine/Math.h"

namespace tw::tweenmath {

inline float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

inline Quat normalized(Quat q) {
    float n = std::sqrt(dot(q, q));
    if (n <= 0) return {};
    return {q.x / n, q.y / n, q.z / n, q.w / n};
}

inline Quat inverse(Quat q) {
    float n = dot(q, q);
    if (n <= 0) return {};
    return {-q.x / n, -q.y / n, -q.z / n, q.w / n};
}

// From `a` (t = 0) to `b` (t = 1) the short way round; t outside 0..1 continues along the same arc.
inline Quat slerp(Quat a, Quat b, float t) {
    float d = dot(a, b);
    if (d < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    float wa, wb;
    if (d > 0.9995f) {
        wa = 1 - t;
        wb = t;
    } else {
        float theta = std::acos(std::fmin(d, 1.0f));
        float s = std::sin(theta);
        wa = std::sin((1 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return normalized({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

inline Quat axisAngle(Vec3 unitAxis, float radians) {
    float s = std::sin(radians / 2);
    return {unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(radians / 2)};
}

// The rotation `q` applied `n` times.
inline Quat power(Quat q, double n) {
    q = normalized(q);
    if (q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
    float half = std::acos(std::fmin(q.w, 1.0f));
    float s = std::sin(half);
    if (s < 1e-6f) return {};
    Vec3 axis{q.x / s, q.y / s, q.z / s};
    return axisAngle(axis, static_cast<float>(2 * half * n));
}

inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace tw::tweenmath
