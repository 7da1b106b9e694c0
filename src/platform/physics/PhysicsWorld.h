#pragma once
// PhysicsWorld: the scene's physics, on Bullet. One per Engine, made on first use; the engine steps
// it on each fixed step after the components' FixedUpdate hooks. A step takes the poses of static
// colliders and kinematic bodies from their objects, advances the simulation by exactly the fixed
// step, writes dynamic bodies' poses back to their objects, and then reports trigger overlaps:
// OnTriggerEnter on the first step two colliders overlap, OnTriggerStay on each later step,
// OnTriggerExit on the first step they no longer do, to every component of both objects.
// Layers: each collider is on one of 32 layers; the layer collision matrix (all pairs collide at
// first) filters contacts and triggers alike. Raycasts take a layer mask.
// Ownership: the world owns Bullet's world and solver; each collider owns its record and adds it
// here while it is enabled. The world keeps plain pointers to the enabled colliders only.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/engine/EngineService.h"
#include "platform/physics/Ray.h"

class btDiscreteDynamicsWorld;

namespace tw {

class Collider;
class Engine;
struct PhysicsBody;

class PhysicsWorld : public EngineService {
public:
    static constexpr int LayerCount = 32;

    explicit PhysicsWorld(Engine& engine);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    Vec3 gravity() const { return gravity_; }
    void setGravity(Vec3 g);

    // Whether contacts and triggers between the two layers are ignored. Layers run 0..31; others
    // throw std::out_of_range.
    void setLayerCollision(int layer1, int layer2, bool ignore);
    bool layersIgnored(int layer1, int layer2) const;

    // The nearest hit of `ray` within `distance` on the layers of `layerMask`, or none. Throws
    // std::invalid_argument for a ray with a non-finite component or a zero direction.
    std::optional<RaycastHit> raycast(const Ray& ray, float distance, std::uint32_t layerMask);
    // Takes every static and kinematic pose from the scene now (otherwise done once per frame).
    void syncTransforms();

    void step(double dt);
    // As the engine's service (Engine::service<PhysicsWorld>()): stepped on each fixed step.
    const char* serviceName() const override { return "Physics"; }
    ProfileSection profileSection() const override { return ProfileSection::EngineHooks; }
    void fixedStep(double dt) override { step(dt); }

    // The Bullet world, for code that needs Bullet's own queries.
    btDiscreteDynamicsWorld& bullet();
    std::size_t colliderCount() const { return colliders_.size(); }

private:
    friend class Collider;
    void add(Collider& c);
    void remove(Collider& c);
    void writeBack();
    void reportTriggers();
    void refilter();

    struct Bullet;
    Engine& engine_;
    std::unique_ptr<Bullet> bullet_;
    std::vector<Collider*> colliders_;
    std::uint32_t ignore_[LayerCount] = {};
    Vec3 gravity_{0, -9.81f, 0};
    long long syncedFrame_ = -1;
    std::set<std::pair<Collider*, Collider*>> overlaps_;
};

}  // namespace tw
