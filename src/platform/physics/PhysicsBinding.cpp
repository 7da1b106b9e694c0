// Script bindings of Mesh, MeshFilter, Ray, the colliders, Rigidbody, PolygonCollider2D and Physics.
#include "platform/physics/PhysicsBinding.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Mesh.h"
#include "platform/physics/Colliders.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/binding/ClassBinder.h"
#include "platform/engine/StoredMath.h"

namespace tw {
namespace {

// The script-facing physics settings: static operations only.
struct PhysicsSettings {};

// A template because Collider itself has no center: box, sphere and capsule each declare their own
// pair of the same name. MeshCollider has none and so is not passed here.
template <class T>
void centered(ClassBinder<T>& c) {
    c.property("center", &T::center, &T::setCenter, authored);
}

}  // namespace

void bindPhysicsTypes() {
    static bool bound = false;  // registrations are final: once per process
    if (bound) return;
    bound = true;

    // The arrays are bound as plain fields, so writing one runs no setter and no check. Bad
    // indices surface later, when PhysicsWorld::add() validates the mesh for a MeshCollider.
    defineClass<Mesh>("Mesh")
        .constructor<>()
        .field("vertices", &Mesh::positions)
        .field("normals", &Mesh::normals)
        .field("uv", &Mesh::uv)
        .field("uv2", &Mesh::uv2)
        .field("triangles", &Mesh::triangles)
        .property("triangleCount", &Mesh::triangleCount)
        .describe("A triangle mesh: vertices, normals, uv, uv2 and three vertex indices per triangle.");

    // The getter lambdas have deduced return types, which drop the reference, so each read hands
    // out a copy. Changing an element of a returned list leaves the filter as it was until the
    // list is assigned back through the setter.
    defineClass<MeshFilter>("MeshFilter")
        .base<SceneComponent>()
        .component()
        .property("mesh", [](MeshFilter& f) { return f.mesh(); }, [](MeshFilter& f, const Mesh& m) { f.setMesh(m); })
        .property("vertices", [](MeshFilter& f) { return f.mesh().positions; }, &MeshFilter::setPositions, authored)
        .property("normals", [](MeshFilter& f) { return f.mesh().normals; }, &MeshFilter::setNormals, authored)
        .property("uv", [](MeshFilter& f) { return f.mesh().uv; }, &MeshFilter::setUv, authored)
        .property("uv2", [](MeshFilter& f) { return f.mesh().uv2; }, &MeshFilter::setUv2, authored)
        .property("triangles", [](MeshFilter& f) { return f.mesh().triangles; }, &MeshFilter::setTriangles, authored)
        .describe("Holds its object's mesh (a copy: assigning mesh replaces it).");

    // The direction need not have unit length: PhysicsWorld::raycast() divides by its length, so
    // (0, 0, 5) aims like (0, 0, 1). A zero direction gives no hit.
    defineClass<Ray>("Ray")
        .constructor<Vec3, Vec3>()
        .field("origin", &Ray::origin)
        .field("direction", &Ray::direction)
        .describe("An origin and a direction.");

    // The concrete colliders name this class as their base. Both setters rebuild the world record
    // of an enabled collider, and a layer outside 0..31 throws std::out_of_range.
    defineClass<Collider>("Collider")
        .base<SceneComponent>()
        .property("isTrigger", &Collider::isTrigger, &Collider::setIsTrigger, authored)
        .property("layer", &Collider::layer, &Collider::setLayer, authored)
        .describe("A physics shape of its object on one of 32 layers; a trigger reports overlaps instead of colliding.");
    // Kept in a variable because centered() takes the binder by non-const reference; the chain
    // resumes on the same variable afterwards.
    auto box = defineClass<BoxCollider>("BoxCollider").base<Collider>().component();
    centered(box);
    box.property("size", &BoxCollider::size, &BoxCollider::setSize, authored).describe("A box collider.");
    auto sphere = defineClass<SphereCollider>("SphereCollider").base<Collider>().component();
    centered(sphere);
    sphere.property("radius", &SphereCollider::radius, &SphereCollider::setRadius, authored).describe("A sphere collider.");
    auto capsule = defineClass<CapsuleCollider>("CapsuleCollider").base<Collider>().component();
    centered(capsule);
    // Height includes both caps, so height 2 with radius 0.5 leaves a straight part of 1. A
    // direction other than 0, 1 or 2 throws from the setter.
    capsule.property("radius", &CapsuleCollider::radius, &CapsuleCollider::setRadius, authored)
        .property("height", &CapsuleCollider::height, &CapsuleCollider::setHeight, authored)
        .property("direction", &CapsuleCollider::direction, &CapsuleCollider::setDirection, authored)
        .describe("A capsule collider: height end to end along axis direction (0 x, 1 y, 2 z).");
    // This collider has no shape property whose setter could start a rebuild, so Refresh does it,
    // taking a new copy of the filter's mesh.
    defineClass<MeshCollider>("MeshCollider")
        .base<Collider>()
        .component()
        .method("Refresh", &MeshCollider::Refresh, doc("Rebuilds the shape from the object's MeshFilter."))
        .describe("A collider of the triangles of its object's MeshFilter.");

    // Setting mass, isKinematic or useGravity rebuilds the object's colliders. Setting velocity
    // does not: it goes straight to the live body, and is also kept for a body built later.
    defineClass<Rigidbody>("Rigidbody")
        .base<SceneComponent>()
        .component()
        .property("mass", &Rigidbody::mass, &Rigidbody::setMass, authored)
        .property("isKinematic", &Rigidbody::isKinematic, &Rigidbody::setIsKinematic, authored)
        .property("useGravity", &Rigidbody::useGravity, &Rigidbody::setUseGravity, authored)
        .property("velocity", &Rigidbody::velocity, &Rigidbody::setVelocity)
        .describe("Makes its object's collider a body: dynamic, or kinematic (moved by the scene).");

    // Like the mesh lists, points is returned as a copy; an edited outline takes effect when it is
    // assigned back.
    defineClass<PolygonCollider2D>("PolygonCollider2D")
        .base<SceneComponent>()
        .component()
        .property("points", [](PolygonCollider2D& p) { return p.points(); }, &PolygonCollider2D::setPoints, authored)
        .method("OverlapPoint", &PolygonCollider2D::OverlapPoint, doc("Whether the point is inside the outline (even-odd).", {"point"}))
        .describe("A 2D outline, closed implicitly.");

    // The lambdas look up the world through Engine::current() on each call, so this one-time
    // registration is not tied to a particular engine. IgnoreLayerCollision with two arguments
    // turns collisions off, and passing false turns them on again. For a layer outside 0..31 it
    // throws, while GetIgnoreLayerCollision answers false.
    defineClass<PhysicsSettings>("Physics")
        .staticProperty("gravity", [] { return Engine::current().service<PhysicsWorld>().gravity(); },
                        [](Vec3 g) { Engine::current().service<PhysicsWorld>().setGravity(g); })
        .staticMethod("IgnoreLayerCollision", [](int a, int b, bool ignore) { Engine::current().service<PhysicsWorld>().setLayerCollision(a, b, ignore); },
                      defaults(true), doc("", {"layer1", "layer2", "ignore"}))
        .staticMethod("GetIgnoreLayerCollision", [](int a, int b) { return Engine::current().service<PhysicsWorld>().layersIgnored(a, b); },
                      doc("", {"layer1", "layer2"}))
        .staticMethod("SyncTransforms", [] { Engine::current().service<PhysicsWorld>().syncTransforms(); },
                      doc("Takes static and kinematic poses from the scene now (otherwise once per frame)."))
        .describe("The scene's physics settings.");
}

}  // namespace tw
