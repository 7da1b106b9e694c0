/*
 * Carries property changes of colliders and rigid bodies into the physics world. A setter stores
 * its value and calls reshape(), which removes the collider and adds it again, so
 * PhysicsWorld::add() reads the fields afresh. Between OnEnable and OnDisable world_ is set;
 * outside that span setters just store.
 */
#include "platform/physics/Colliders.h"

#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/physics/PhysicsBody.h"
#include "platform/physics/PhysicsWorld.h"

namespace tw {

Collider::Collider() = default;

Collider::~Collider() {
    if (world_) world_->remove(*this);
}

void Collider::setIsTrigger(bool v) {
    isTrigger_ = v;
    reshape();
}

void Collider::setLayer(int layer) {
    // Checked before the write, because the layer later serves as an array index and shift count:
    // 31 passes, 32 throws and layer_ keeps its value.
    if (layer < 0 || layer >= PhysicsWorld::LayerCount)
        throw std::out_of_range("layer " + std::to_string(layer) + " is outside 0..31");
    layer_ = layer;
    reshape();
}

void Collider::OnEnable() {
    world_ = &engine().service<PhysicsWorld>();
    world_->add(*this);
}

void Collider::OnDisable() {
    if (world_) world_->remove(*this);
    world_ = nullptr;
}

void Collider::reshape() {
    if (!world_) return;
    // Removal comes first: add() returns at once while body_ exists.
    world_->remove(*this);
    world_->add(*this);
}

void CapsuleCollider::setDirection(int v) {
    if (v < 0 || v > 2) throw std::out_of_range("capsule direction " + std::to_string(v) + " is not 0, 1 or 2");
    direction_ = v;
    reshape();
}

void Rigidbody::setMass(float v) {
    // The negated test rejects NaN as well as zero and negatives.
    if (!(v > 0)) throw std::invalid_argument("a rigid body's mass must be positive");
    mass_ = v;
    reshapeColliders();
}

void Rigidbody::setIsKinematic(bool v) {
    isKinematic_ = v;
    reshapeColliders();
}

void Rigidbody::setUseGravity(bool v) {
    useGravity_ = v;
    reshapeColliders();
}

Vec3 Rigidbody::velocity() const {
    if (auto* c = sceneObject().getComponent<Collider>(); c && c->body() && c->body()->rigid) {
        btVector3 v = c->body()->rigid->getLinearVelocity();
        return {v.x(), v.y(), v.z()};
    }
    return pendingVelocity_;
}

void Rigidbody::setVelocity(Vec3 v) {
    // Stored even with a live body, since add() gives this value to a dynamic body it builds.
    pendingVelocity_ = v;
    if (auto* c = sceneObject().getComponent<Collider>(); c && c->body() && c->body()->rigid) {
        c->body()->rigid->setLinearVelocity({v.x, v.y, v.z});
        c->body()->rigid->activate(true);
    }
}

void Rigidbody::OnEnable() { reshapeColliders(); }
void Rigidbody::OnDisable() { reshapeColliders(); }

void Rigidbody::reshapeColliders() {
    for (const auto& c : sceneObject().components())
        if (auto* collider = dynamic_cast<Collider*>(c.get()); collider && collider->isAlive()) collider->reshape();
}

bool pointInPolygon2D(Vec2 p, const std::vector<Vec2>& polygon) {
    bool inside = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 a = polygon[i], b = polygon[j];
        if ((p.y < a.y) != (p.y < b.y)) {
            // The ends straddle p.y, so b.y - a.y is not zero. Square (0,0) to (2,2), p (1,1): the
            // left edge gives x 0, the right x 2; one toggle, inside.
            float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

bool PolygonCollider2D::OverlapPoint(Vec2 p) const { return pointInPolygon2D(p, points_); }

}  // namespace tw
