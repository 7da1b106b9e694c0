#pragma once
// Small value types of the scene: 3-vectors and rotations (unit quaternions, with Euler angles in
// degrees applied Z, then X, then Y as game engines do).
#include <cmath>

namespace tw {

struct Vec3 {
    float x = 0, y = 0, z = 0;
    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    friend bool operator==(Vec3 a, Vec3 b) = default;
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
    friend Quat operator*(Quat a, Quat b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    Vec3 rotate(Vec3 v) const {
        // v' = q v q*, expanded.
        Vec3 u{x, y, z};
        auto cross = [](Vec3 a, Vec3 b) { return Vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; };
        Vec3 t = cross(u, v) * 2.0f;
        return v + t * w + cross(u, t);
    }
};

}  // namespace tw
