#pragma once
// The engine's value types: 3-vectors with their products and lengths, 4-vectors and rotations (unit
// quaternions, with Euler angles in degrees applied Z, then X, then Y as game engines do); and the
// plane's: 2-vectors, axis-aligned rectangles, 2D affine maps (the placement, rotation and scale of
// an element in its parent) and colours (0..1 channels).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tw {


struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    friend Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;

    friend float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    friend Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
    float sqrMagnitude() const { return dot(*this, *this); }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // The vector scaled to length 1; a vector too short to have a direction gives zero.
    Vec3 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? *this / m : Vec3{};
    }
    // a + (b - a) * t, for any t.
    friend Vec3 lerpUnclamped(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
};
// The vector with one component replaced, for writing one axis of a tracked position.
inline Vec3 withX(Vec3 v, float x) { return {x, v.y, v.z}; }
inline Vec3 withY(Vec3 v, float y) { return {v.x, y, v.z}; }
inline Vec3 withZ(Vec3 v, float z) { return {v.x, v.y, z}; }

// Four floats: a lightmap's scale (x, y) and offset (z, w), and the like.
struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(Vec4 a, Vec4 b) = default;
};

struct Quat {
    float x = 0, y = 0, z = 0, w = 1;

    static Quat fromEuler(Vec3 degrees) {
        const float k = static_cast<float>(M_PI) / 360.0f;
        float cx = std::cos(degrees.x * k), sx = std::sin(degrees.x * k);
        float cy = std::cos(degrees.y * k), sy = std::sin(degrees.y * k);
        float cz = std::cos(degrees.z * k), sz = std::sin(degrees.z * k);
        // q = qy * qx * qz
        return {cy * sx * cz + sy * cx * sz, sy * cx * cz - cy * sx * sz, cy * cx * sz - sy * sx * cz,
                cy * cx * cz + sy * sx * sz};
    }
    // A turn of `degrees` about the z axis: fromEuler({0, 0, degrees}) with two of its six sines.
    static Quat aboutZ(float degrees) {
        const float h = degrees * static_cast<float>(M_PI) / 360.0f;
        return {0, 0, std::sin(h), std::cos(h)};
    }
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    Vec3 rotate(Vec3 v) const {
        // v' = q v q*, expanded.
        Vec3 u{x, y, z};
        Vec3 t = cross(u, v) * 2.0f;
        return v + t * w + cross(u, t);
    }
    // The Euler angles in degrees (each in [0, 360)) that fromEuler turns back into this rotation:
    // x from the pitch, then y and z; at a pitch of +-90 degrees the roll is folded into y.
    Vec3 eulerAngles() const {
        const float toDeg = 180.0f / static_cast<float>(M_PI);
        float sx = std::clamp(2 * (w * x - y * z), -1.0f, 1.0f);
        float ax = std::asin(sx), ay = 0, az = 0;
        if (std::fabs(sx) < 0.99999f) {
            ay = std::atan2(2 * (w * y + x * z), 1 - 2 * (x * x + y * y));
            az = std::atan2(2 * (w * z + x * y), 1 - 2 * (x * x + z * z));
        } else {
            ay = std::atan2(-2 * (x * z - w * y), 1 - 2 * (y * y + z * z));
        }
        auto wrap = [](float d) {
            float r = std::fmod(d, 360.0f);
            return r < 0 ? r + 360.0f : r;
        };
        return {wrap(ax * toDeg), wrap(ay * toDeg), wrap(az * toDeg)};
    }
    // The opposite rotation of a unit quaternion.
    Quat inverse() const { return {-x, -y, -z, w}; }
    friend bool operator==(Quat a, Quat b) = default;
};

// Whether every component is a finite number (no NaN, no infinity).
inline bool isFiniteValue(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
inline bool isFiniteValue(Vec4 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w); }
inline bool isFiniteValue(Quat q) { return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w); }

// The plane: vectors, rectangles, affine maps and colours of UI elements.

struct Vec2 {
    float x = 0, y = 0;
    friend Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend Vec2 mul(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
    friend bool operator==(Vec2 a, Vec2 b) = default;
};

struct UiRectArea {
    Vec2 min, max;
    Vec2 size() const { return max - min; }
    bool contains(Vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
    bool empty() const { return max.x < min.x || max.y < min.y; }
    // The four corners: bottom-left, top-left, top-right, bottom-right.
    std::array<Vec2, 4> corners() const { return {min, Vec2{min.x, max.y}, max, Vec2{max.x, min.y}}; }
    // The overlap of two areas; empty() when they do not meet.
    friend UiRectArea intersect(const UiRectArea& a, const UiRectArea& b) {
        return {{std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y)}, {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y)}};
    }
    friend bool operator==(const UiRectArea&, const UiRectArea&) = default;
};

// The smallest axis-aligned area holding every point.
inline UiRectArea boundsOf(const std::array<Vec2, 4>& points) {
    UiRectArea r{points[0], points[0]};
    for (Vec2 p : points) {
        r.min = {std::min(r.min.x, p.x), std::min(r.min.y, p.y)};
        r.max = {std::max(r.max.x, p.x), std::max(r.max.y, p.y)};
    }
    return r;
}

// p -> (a c; b d) p + t: the columns (a, b) and (c, d) are where the x and y unit vectors go.
struct Affine2 {
    float a = 1, b = 0, c = 0, d = 1;
    Vec2 t{};

    static Affine2 translation(Vec2 offset) { return {1, 0, 0, 1, offset}; }
    Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + t.x, b * p.x + d * p.y + t.y}; }
    std::array<Vec2, 4> apply(const std::array<Vec2, 4>& points) const {
        return {apply(points[0]), apply(points[1]), apply(points[2]), apply(points[3])};
    }
    // Whether the map keeps axis-aligned rectangles axis-aligned: no rotation or shear.
    bool axisAligned() const { return b == 0 && c == 0; }
    // The map undoing this one; empty when it flattens the plane (a zero scale, a quarter turn
    // about an axis in the plane).
    std::optional<Affine2> inverse() const {
        float det = a * d - b * c;
        if (det == 0 || !std::isfinite(det)) return std::nullopt;
        float k = 1.0f / det;
        Affine2 inv{d * k, -b * k, -c * k, a * k, {}};
        Vec2 moved = inv.apply(t);
        inv.t = {-moved.x, -moved.y};
        return inv;
    }
    // This map after `inner`: (outer * inner).apply(p) == outer.apply(inner.apply(p)).
    friend Affine2 operator*(const Affine2& o, const Affine2& i) {
        return {o.a * i.a + o.c * i.b, o.b * i.a + o.d * i.b, o.a * i.c + o.c * i.d, o.b * i.c + o.d * i.d, o.apply(i.t)};
    }
};

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(Color, Color) = default;
};

inline float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Whether every component is a finite number (no NaN, no infinity).
inline bool isFiniteValue(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool isFiniteValue(const UiRectArea& r) { return isFiniteValue(r.min) && isFiniteValue(r.max); }
inline bool isFiniteValue(Color c) { return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a); }

}  // namespace tw
