#pragma once
// The physics components of a scene object. A Collider gives its object a shape in the engine's
// PhysicsWorld (box, sphere, capsule, or the triangle mesh of the object's MeshFilter); it is on one
// of the 32 layers, and a trigger collider reports overlaps through the trigger hooks of the
// components of both objects instead of pushing bodies apart. A Rigidbody on the same object makes
// the collider a body: dynamic (moved by the simulation, which writes the pose back to the object)
// or kinematic (moved by the scene, pushing dynamic bodies). Without one the collider is static and
// follows its object. PolygonCollider2D holds a 2D outline (for hit tests such as a hollow image's).
// Ownership: components belong to their object; the world's record of a collider (shape and
// collision object) belongs to the collider and is removed from the world when it is disabled or
// destroyed.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/SceneComponent.h"
#include "platform/engine/Math.h"

namespace tw {

class PhysicsWorld;
struct PhysicsBody;

class Collider : public SceneComponent {
public:
    Collider();
    ~Collider() override;

    bool isTrigger() const { return isTrigger_; }
    void setIsTrigger(bool v);
    // 0..31; other numbers throw std::out_of_range.
    int layer() const { return layer_; }
    void setLayer(int layer);

    void OnEnable() override;
    void OnDisable() override;

    // The world record; nullptr while the collider is not in a world (or has no usable shape).
    PhysicsBody* body() const { return body_.get(); }

protected:
    // Rebuilds the world record after a shape change.
    void reshape();

private:
    friend class PhysicsWorld;
    friend class Rigidbody;
    bool isTrigger_ = false;
    int layer_ = 0;
    PhysicsWorld* world_ = nullptr;
    std::unique_ptr<PhysicsBody> body_;
};

class BoxCollider : public Collider {
public:
    Vec3 center() const { return center_; }
    void setCenter(Vec3 v) { center_ = v; reshape(); }
    Vec3 size() const { return size_; }
    void setSize(Vec3 v) { size_ = v; reshape(); }

private:
    Vec3 center_{};
    Vec3 size_{1, 1, 1};
};

class SphereCollider : public Collider {
public:
    Vec3 center() const { return center_; }
    void setCenter(Vec3 v) { center_ = v; reshape(); }
    float radius() const { return radius_; }
    void setRadius(float v) { radius_ = v; reshape(); }

private:
    Vec3 center_{};
    float radius_ = 0.5f;
};

class CapsuleCollider : public Collider {
public:
    Vec3 center() const { return center_; }
    void setCenter(Vec3 v) { center_ = v; reshape(); }
    float radius() const { return radius_; }
    void setRadius(float v) { radius_ = v; reshape(); }
    // The whole length, end caps included.
    float height() const { return height_; }
    void setHeight(float v) { height_ = v; reshape(); }
    // The axis of the length: 0 x, 1 y, 2 z.
    int direction() const { return direction_; }
    void setDirection(int v);

private:
    Vec3 center_{};
    float radius_ = 0.5f;
    float height_ = 2.0f;
    int direction_ = 1;
};

// The triangle mesh of the MeshFilter on the same object. A mesh without triangles gives no shape
// (the collider is logged and stays out of the world until the mesh changes and Refresh is called).
class MeshCollider : public Collider {
public:
    void Refresh() { reshape(); }
};

class Rigidbody : public SceneComponent {
public:
    float mass() const { return mass_; }
    void setMass(float v);
    bool isKinematic() const { return isKinematic_; }
    void setIsKinematic(bool v);
    bool useGravity() const { return useGravity_; }
    void setUseGravity(bool v);
    Vec3 velocity() const;
    void setVelocity(Vec3 v);

    void OnEnable() override;
    void OnDisable() override;

private:
    friend class PhysicsWorld;
    void reshapeColliders();
    float mass_ = 1.0f;
    bool isKinematic_ = false;
    bool useGravity_ = true;
    Vec3 pendingVelocity_{};
};

class PolygonCollider2D : public SceneComponent {
public:
    const std::vector<Vec2>& points() const { return points_; }
    void setPoints(std::vector<Vec2> p) { points_ = std::move(p); }
    // Even-odd test of a point in the outline's own coordinates; false for fewer than three points.
    bool OverlapPoint(Vec2 p) const;

private:
    std::vector<Vec2> points_;
};

// The even-odd rule: an edge counts as crossed when exactly one end lies strictly above p.y and p
// lies strictly left of the crossing. The outline closes implicitly; either winding.
bool pointInPolygon2D(Vec2 p, const std::vector<Vec2>& polygon);

}  // namespace tw
