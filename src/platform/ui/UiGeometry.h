#pragma once
// Value types of the UI toolkit: 2-vectors, axis-aligned rectangles, 2D affine maps (the placement,
// rotation and scale of an element in its parent) and colours (0..1 channels).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tw {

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
