/*
 * Keeps a Bullet world in step with the scene's colliders. add() builds a collider's shape and
 * collision object, and remove() takes them out again. step() copies static and kinematic poses
 * into Bullet, simulates, writes dynamic poses back to the scene and then reports trigger
 * overlaps. raycast() queries the same world, syncing poses first if that has not happened this
 * frame. The user pointer of each collision object leads back to its Collider, which is how
 * filters, rays and trigger reports find layers and components. colliders_ and overlaps_ hold raw
 * pointers, so a collider has to pass through remove() before it dies.
 */
#include "platform/physics/PhysicsWorld.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsBody.h"

namespace tw {
namespace {

// Rays are cut to this length: Bullet needs a finite end point.
constexpr float MaxRayLength = 1e7f;

btVector3 bt(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 tw3(const btVector3& v) { return {v.x(), v.y(), v.z()}; }

Collider* colliderOf(const btCollisionObject* o) { return static_cast<Collider*>(o->getUserPointer()); }

// Multiplies the local scales up the parent chain, leaving rotations out of account: (1, 2, 1)
// under a parent of (2, 2, 2) gives (2, 4, 2).
Vec3 worldScale(const SceneObject& o) {
    Vec3 s = o.localScale;
    for (const SceneObject* p = o.parent(); p; p = p->parent()) s = scale(s, p->localScale);
    return s;
}

// Carries no scale; that reaches Bullet separately through setLocalScaling().
btTransform poseOf(const SceneObject& o) {
    Quat q = o.rotation();
    return btTransform(btQuaternion(q.x, q.y, q.z, q.w), bt(o.position()));
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Contacts and triggers pass when the layers collide; two static colliders never meet.
struct LayerFilter : btOverlapFilterCallback {
    const std::uint32_t* ignore = nullptr;
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        auto* o0 = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* o1 = static_cast<btCollisionObject*>(p1->m_clientObject);
        // A kinematic body has Bullet's static flag too, but meets static colliders.
        auto fixed = [](const btCollisionObject* o) { return o->isStaticObject() && !o->isKinematicObject(); };
        if (fixed(o0) && fixed(o1)) return false;
        Collider* c0 = colliderOf(o0);
        Collider* c1 = colliderOf(o1);
        if (!c0 || !c1) return true;
        // Looking one way is enough because setLayerCollision() keeps the matrix symmetric. With
        // layers 3 and 5 ignored, bit 5 of ignore[3] is set and the pair is refused.
        return ((ignore[c0->layer()] >> c1->layer()) & 1u) == 0;
    }
};

// The nearest hit on the mask's layers, noting the triangle of a mesh hit.
struct MaskedRay : btCollisionWorld::ClosestRayResultCallback {
    MaskedRay(const btVector3& from, const btVector3& to, std::uint32_t mask) : ClosestRayResultCallback(from, to), mask(mask) {}
    // Replaces Bullet's own group and mask test. The trigger flag is not consulted, so a ray can
    // hit trigger colliders too.
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const Collider* c = colliderOf(static_cast<btCollisionObject*>(proxy->m_clientObject));
        return c && ((mask >> c->layer()) & 1u);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
        // Set anew for each accepted hit, so a nearer primitive without shape info resets the
        // index an earlier mesh hit left behind.
        triangleIndex = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
    }
    std::uint32_t mask;
    int triangleIndex = -1;
};

std::unique_ptr<btCollisionShape> primitiveShape(Collider& c, Vec3& center) {
    if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
        Vec3 s = box->size();
        center = box->center();
        // Bullet takes half extents: size (1, 1, 1) becomes 0.5 per axis. The absolute value lets
        // a negative size act like its positive twin.
        return std::make_unique<btBoxShape>(btVector3(std::abs(s.x) / 2, std::abs(s.y) / 2, std::abs(s.z) / 2));
    }
    if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
        center = sphere->center();
        return std::make_unique<btSphereShape>(std::abs(sphere->radius()));
    }
    if (auto* capsule = dynamic_cast<CapsuleCollider*>(&c)) {
        center = capsule->center();
        float r = std::abs(capsule->radius());
        // Bullet's capsule height leaves out the caps. Height 2 with radius 0.5 gives 1; height
        // 0.5 with the same radius would give -0.5 and is held at 0, which is a sphere.
        float straight = std::max(0.0f, capsule->height() - 2 * r);
        switch (capsule->direction()) {
            case 0: return std::make_unique<btCapsuleShapeX>(r, straight);
            case 2: return std::make_unique<btCapsuleShapeZ>(r, straight);
            default: return std::make_unique<btCapsuleShape>(r, straight);
        }
    }
    return nullptr;
}

}  // namespace

// Member order matters: the world points at the four parts declared above it, so they must be
// built before it and destroyed after it.
struct PhysicsWorld::Bullet {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    LayerFilter filter;
};

PhysicsWorld::PhysicsWorld(Engine& engine) : engine_(engine), bullet_(std::make_unique<Bullet>()) {
    // The filter reads the world's own matrix through this pointer, so later changes to ignore_
    // need no second hand-over.
    bullet_->filter.ignore = ignore_;
    bullet_->world.getPairCache()->setOverlapFilterCallback(&bullet_->filter);
    bullet_->world.setGravity(bt(gravity_));
}

PhysicsWorld::~PhysicsWorld() {
    // Colliders outliving the world (never in a running engine) keep no dangling pointer.
    for (Collider* c : std::vector<Collider*>(colliders_)) {
        // The loop walks a copy of the list because remove() erases from colliders_.
        remove(*c);
        // With world_ null, a later OnDisable or destructor of the collider skips the world that
        // is gone.
        c->world_ = nullptr;
    }
}

btDiscreteDynamicsWorld& PhysicsWorld::bullet() { return bullet_->world; }

void PhysicsWorld::setGravity(Vec3 g) {
    gravity_ = g;
    bullet_->world.setGravity(bt(g));
}

void PhysicsWorld::setLayerCollision(int layer1, int layer2, bool ignore) {
    for (int l : {layer1, layer2})
        if (l < 0 || l >= LayerCount) throw std::out_of_range("layer " + std::to_string(l) + " is outside 0..31");
    // Both directions are written to keep the matrix symmetric. Ignoring 2 and 5 sets bit 5 in
    // ignore_[2] and bit 2 in ignore_[5]; with equal layers both writes hit the same bit.
    const std::uint32_t b1 = 1u << layer1, b2 = 1u << layer2;
    if (ignore) {
        ignore_[layer1] |= b2;
        ignore_[layer2] |= b1;
    } else {
        ignore_[layer1] &= ~b2;
        ignore_[layer2] &= ~b1;
    }
    refilter();
}

bool PhysicsWorld::layersIgnored(int layer1, int layer2) const {
    if (layer1 < 0 || layer1 >= LayerCount || layer2 < 0 || layer2 >= LayerCount) return false;
    return ((ignore_[layer1] >> layer2) & 1u) != 0;
}

// The broadphase keeps pairs it once accepted and never asks again about pairs it refused: after a
// change of the matrix every object goes through it afresh.
void PhysicsWorld::refilter() {
    for (Collider* c : colliders_) {
        PhysicsBody* b = c->body();
        if (!b) continue;
        btBroadphaseProxy* proxy = b->object->getBroadphaseHandle();
        if (!proxy) continue;
        // Read before the removal, which destroys the proxy that holds them.
        int group = proxy->m_collisionFilterGroup, mask = proxy->m_collisionFilterMask;
        if (b->rigid) {
            bullet_->world.removeRigidBody(b->rigid);
            bullet_->world.addRigidBody(b->rigid, group, mask);
        } else {
            bullet_->world.removeCollisionObject(b->object.get());
            bullet_->world.addCollisionObject(b->object.get(), group, mask);
        }
    }
    // Pairs dropped here get no OnTriggerExit, because reportTriggers() finds exits by comparing
    // with what is left in overlaps_.
    std::erase_if(overlaps_, [&](const auto& pair) { return layersIgnored(pair.first->layer(), pair.second->layer()); });
}

// Builds the record in a local and hands it to the collider at the end. An early return therefore
// leaves body_ null and the collider out of colliders_; a later reshape() tries again.
void PhysicsWorld::add(Collider& c) {
    if (c.body_) return;
    auto body = std::make_unique<PhysicsBody>();
    SceneObject& object = c.sceneObject();
    Rigidbody* rb = object.getComponent<Rigidbody>();
    // A disabled Rigidbody counts as none, so the collider becomes a plain static object.
    if (rb && !rb->enabled()) rb = nullptr;
    Vec3 center{};
    if (dynamic_cast<MeshCollider*>(&c)) {
        const MeshFilter* filter = object.getComponent<MeshFilter>();
        if (!filter || filter->mesh().triangleCount() == 0) {
            Log::error("MeshCollider on " + object.name() + ": the mesh has no triangles; the collider stays out of the physics");
            return;
        }
        try {
            filter->mesh().validate();
        } catch (const std::exception& e) {
            Log::error("MeshCollider on " + object.name() + ": " + e.what());
            return;
        }
        // A private copy, so raycasts interpolate over the triangles the shape was built from even
        // if the filter's mesh changes later.
        body->mesh = filter->mesh();
        for (Vec3 p : body->mesh.positions) body->vertices.insert(body->vertices.end(), {p.x, p.y, p.z});
        body->indices = body->mesh.triangles;
        // Bullet keeps pointers into vertices and indices, so neither may be resized while the
        // shape lives. Moving the record into body_ below moves just the pointer, and the arrays
        // stay put.
        body->meshArray = std::make_unique<btTriangleIndexVertexArray>(
            body->mesh.triangleCount(), body->indices.data(), 3 * static_cast<int>(sizeof(int)),
            static_cast<int>(body->mesh.positions.size()), body->vertices.data(), 3 * static_cast<int>(sizeof(btScalar)));
        body->shape = std::make_unique<btBvhTriangleMeshShape>(body->meshArray.get(), true);
        if (rb && !rb->isKinematic()) {
            Log::error("MeshCollider on " + object.name() + ": a triangle mesh cannot be a dynamic body; it moves as kinematic");
        }
    } else {
        auto shape = primitiveShape(c, center);
        if (!shape) return;
        if (center == Vec3{}) {
            body->shape = std::move(shape);
        } else {
            // A Bullet shape is centred on its object's origin, so an offset needs a compound
            // around it. The compound does not own its child; body->child keeps it alive.
            auto compound = std::make_unique<btCompoundShape>(false, 1);
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), bt(center)), shape.get());
            body->child = std::move(shape);
            body->shape = std::move(compound);
        }
    }
    body->scale = worldScale(object);
    // Applied after the child is in place, so a compound scales the offset too: center (1, 0, 0)
    // at scale 2 ends up 2 units away.
    body->shape->setLocalScaling(bt(body->scale));

    const bool isMesh = dynamic_cast<MeshCollider*>(&c) != nullptr;
    if (rb) {
        body->rigidbody = Ref<Rigidbody>(rb);
        body->dynamic = !rb->isKinematic() && !isMesh;
        // Bullet treats mass 0 as immovable, which suits kinematic bodies and meshes; the inertia
        // then stays zero as well.
        btScalar mass = body->dynamic ? rb->mass() : 0;
        btVector3 inertia(0, 0, 0);
        if (body->dynamic) body->shape->calculateLocalInertia(mass, inertia);
        // There is no motion state, so the pose lives in the body's world transform, where
        // syncTransforms() writes it and writeBack() reads it.
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, body->shape.get(), inertia);
        info.m_startWorldTransform = poseOf(object);
        auto rigid = std::make_unique<btRigidBody>(info);
        body->rigid = rigid.get();
        if (!body->dynamic) rigid->setCollisionFlags(rigid->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        // Keeps Bullet from putting a resting body to sleep.
        rigid->setActivationState(DISABLE_DEACTIVATION);
        body->object = std::move(rigid);
    } else {
        body->object = std::make_unique<btCollisionObject>();
        body->object->setCollisionShape(body->shape.get());
        body->object->setWorldTransform(poseOf(object));
    }
    // Bullet still produces contacts for such an object but does not push anything apart;
    // reportTriggers() reads those contacts.
    if (c.isTrigger())
        body->object->setCollisionFlags(body->object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Flags and user pointer must be set before the object enters the world: adding it can already
    // run LayerFilter, which accepts a pair when it finds no collider.
    body->object->setUserPointer(&c);
    if (body->rigid) {
        bullet_->world.addRigidBody(body->rigid);
        if (body->dynamic) {
            // Has to follow addRigidBody(), which gives the body the world's gravity.
            if (!rb->useGravity()) body->rigid->setGravity(btVector3(0, 0, 0));
            body->rigid->setLinearVelocity(bt(rb->pendingVelocity_));
        }
    } else {
        bullet_->world.addCollisionObject(body->object.get());
    }
    c.body_ = std::move(body);
    colliders_.push_back(&c);
}

void PhysicsWorld::remove(Collider& c) {
    std::erase(colliders_, &c);
    // Forgets the collider's overlaps without an exit report. After a reshape(), a pair that still
    // touches is therefore reported as Enter again, not Stay.
    std::erase_if(overlaps_, [&](const auto& pair) { return pair.first == &c || pair.second == &c; });
    if (!c.body_) return;
    if (c.body_->rigid)
        bullet_->world.removeRigidBody(c.body_->rigid);
    else
        bullet_->world.removeCollisionObject(c.body_->object.get());
    // Freed last, once Bullet no longer refers to the object.
    c.body_.reset();
}

void PhysicsWorld::syncTransforms() {
    for (Collider* c : colliders_) {
        PhysicsBody* b = c->body();
        // The simulation owns the pose of a dynamic body. Its scale is not followed either and
        // stays as add() found it.
        if (!b || b->dynamic) continue;
        const SceneObject& o = c->sceneObject();
        Vec3 s = worldScale(o);
        // Rescaling is skipped when nothing changed, as it makes Bullet rebuild the tree of a
        // triangle mesh.
        if (!(s == b->scale)) {
            b->scale = s;
            b->shape->setLocalScaling(bt(s));
        }
        b->object->setWorldTransform(poseOf(o));
    }
    syncedFrame_ = engine_.time.frameCount;
}

void PhysicsWorld::writeBack() {
    for (Collider* c : colliders_) {
        PhysicsBody* b = c->body();
        if (!b || !b->dynamic) continue;
        SceneObject& o = c->sceneObject();
        const btTransform& t = b->object->getWorldTransform();
        o.setPosition(tw3(t.getOrigin()));
        btQuaternion q = t.getRotation();
        Quat world{q.x(), q.y(), q.z(), q.w()};
        if (const SceneObject* p = o.parent()) {
            Quat pr = p->rotation();
            // Multiplying by the conjugate, the inverse of a unit quaternion, takes out the
            // parent's turn: parent and body both at 90 degrees about y leave no local rotation.
            o.localRotation = Quat{-pr.x, -pr.y, -pr.z, pr.w} * world;
        } else {
            o.localRotation = world;
        }
    }
}

void PhysicsWorld::step(double dt) {
    syncTransforms();
    // With zero substeps allowed, Bullet takes a single step of exactly dt instead of splitting it
    // into fixed slices.
    bullet_->world.stepSimulation(static_cast<btScalar>(dt), 0);
    writeBack();
    reportTriggers();
}

void PhysicsWorld::reportTriggers() {
    std::set<std::pair<Collider*, Collider*>> now;
    btDispatcher& dispatcher = bullet_->dispatcher;
    for (int i = 0, n = dispatcher.getNumManifolds(); i < n; ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        Collider* a = colliderOf(m->getBody0());
        Collider* b = colliderOf(m->getBody1());
        if (!a || !b || (!a->isTrigger() && !b->isTrigger())) continue;
        bool touching = false;
        // Bullet also keeps contacts for shapes that are merely close, with a positive distance;
        // zero or less means they touch.
        for (int k = 0; k < m->getNumContacts() && !touching; ++k) touching = m->getContactPoint(k).getDistance() <= 0;
        // Ordering by address gives a pair one key whichever body Bullet lists first, so it
        // matches its entry from the previous step.
        if (touching) now.insert(a < b ? std::pair{a, b} : std::pair{b, a});
    }
    if (now.empty() && overlaps_.empty()) return;

    enum Kind { Enter, Stay, Exit };
    struct Event {
        Kind kind;
        Ref<Collider> a, b;
    };
    // Events are collected before any hook runs, exits first. If A-B was known and A-B and A-C
    // touch now, A-B is Stay and A-C is Enter. The Ref members let delivery notice colliders that
    // a hook has destroyed.
    std::vector<Event> events;
    for (const auto& p : overlaps_)
        if (!now.count(p)) events.push_back({Exit, p.first, p.second});
    for (const auto& p : now) events.push_back({overlaps_.count(p) ? Stay : Enter, p.first, p.second});
    // Replaced before delivery: a hook may disable a collider, and remove() must then find the new
    // pairs here, or a stale pointer would remain.
    overlaps_ = std::move(now);

    auto deliver = [](Kind kind, Collider& self, Collider& other) {
        // A snapshot, because a hook may add or remove components while the list is being walked.
        // One destroyed meanwhile yields null and is skipped.
        std::vector<Ref<SceneComponent>> targets;
        for (const auto& comp : self.sceneObject().components())
            if (comp->isActiveAndEnabled()) targets.emplace_back(comp.get());
        for (auto& ref : targets) {
            SceneComponent* comp = ref.get();
            if (!comp) continue;
            // Caught per component, so one failing hook does not keep the others from being
            // called.
            try {
                if (kind == Enter) comp->OnTriggerEnter(other);
                else if (kind == Stay) comp->OnTriggerStay(other);
                else comp->OnTriggerExit(other);
            } catch (const std::exception& e) {
                Log::error(std::string(kind == Enter ? "OnTriggerEnter" : kind == Stay ? "OnTriggerStay" : "OnTriggerExit") +
                           ": " + e.what());
            }
        }
    };
    for (auto& e : events) {
        if (e.a && e.b) deliver(e.kind, *e.a, *e.b);
        // Tested again, since the first delivery may have destroyed either collider.
        if (e.a && e.b) deliver(e.kind, *e.b, *e.a);
    }
}

std::optional<RaycastHit> PhysicsWorld::raycast(const Ray& ray, float distance, std::uint32_t layerMask) {
    // An infinite distance is allowed and is cut to MaxRayLength below; NaN is not.
    if (!finite(ray.origin) || !finite(ray.direction) || std::isnan(distance))
        throw std::invalid_argument("raycast: the ray's origin, direction and distance must be numbers (no NaN or infinity)");
    const float length = std::sqrt(dot(ray.direction, ray.direction));
    if (layerMask == 0 || !(length > 0) || !(distance > 0)) return std::nullopt;
    if (syncedFrame_ != engine_.time.frameCount) {
        syncTransforms();
        // The ray test first goes by the broadphase boxes, which keep their old places until they
        // are updated.
        bullet_->world.updateAabbs();
    }
    // Unit length makes distances come out in world units: direction (0, 0, 2) with distance 10
    // ends 10 away, and a hit at fraction 0.25 reports 2.5.
    const Vec3 dir = ray.direction * (1.0f / length);
    const float reach = std::min(distance, MaxRayLength);
    const btVector3 from = bt(ray.origin), to = bt(ray.origin + dir * reach);
    MaskedRay cb(from, to, layerMask);
    bullet_->world.rayTest(from, to, cb);
    if (!cb.hasHit()) return std::nullopt;

    Collider* c = colliderOf(cb.m_collisionObject);
    RaycastHit hit;
    hit.point = tw3(cb.m_hitPointWorld);
    hit.normal = tw3(cb.m_hitNormalWorld.normalized());
    hit.distance = cb.m_closestHitFraction * reach;
    hit.collider = Ref<Collider>(c);
    hit.rigidbody = c->body()->rigidbody;
    hit.transform = Ref<SceneObject>(&c->sceneObject());
    const PhysicsBody& b = *c->body();
    // An offset primitive's compound reports its child's number as a triangle index, but its
    // record has an empty mesh, so the upper bound rules it out.
    if (cb.triangleIndex >= 0 && cb.triangleIndex < b.mesh.triangleCount()) {
        const int t = cb.triangleIndex;
        const int i0 = b.mesh.triangles[3 * t], i1 = b.mesh.triangles[3 * t + 1], i2 = b.mesh.triangles[3 * t + 2];
        const btTransform& pose = cb.m_collisionObject->getWorldTransform();
        // Scale first, then pose, as Bullet places the shape, so the corners share world space
        // with the hit point.
        auto world = [&](int i) { return tw3(pose * bt(scale(b.mesh.positions[i], b.scale))); };
        const Vec3 p0 = world(i0), v0 = world(i1) - p0, v1 = world(i2) - p0, v2 = hit.point - p0;
        const float d00 = dot(v0, v0), d01 = dot(v0, v1), d11 = dot(v1, v1), d20 = dot(v2, v0), d21 = dot(v2, v1);
        const float denom = d00 * d11 - d01 * d01;
        float v = 0, w = 0;
        // Zero for a triangle without area; all weight then goes to the first corner.
        if (denom != 0) {
            v = (d11 * d20 - d01 * d21) / denom;
            w = (d00 * d21 - d01 * d20) / denom;
        }
        // With v0 (4, 0, 0), v1 (0, 4, 0) and v2 (1, 2, 0), denom is 256, v is 64/256 and w is
        // 128/256, giving weights 0.25, 0.25 and 0.5.
        const Vec3 bary{1 - v - w, v, w};
        auto lerp = [&](const std::vector<Vec2>& uv) {
            // A mesh without this uv set yields zero coordinates instead of an index past the end.
            if (uv.empty()) return Vec2{};
            return uv[i0] * bary.x + uv[i1] * bary.y + uv[i2] * bary.z;
        };
        hit.triangleIndex = t;
        hit.barycentricCoordinate = bary;
        hit.textureCoord = lerp(b.mesh.uv);
        hit.textureCoord2 = lerp(b.mesh.uv2);
        hit.lightmapCoord = hit.textureCoord2;
    }
    return hit;
}

}  // namespace tw
