#pragma once
// PhysicsBody: a collider's record in the Bullet world (internal to src/platform/physics): the shape,
// the collision object or rigid body, and for a mesh collider the vertex and index arrays Bullet
// reads in place plus the mesh copy that raycasts interpolate. Owned by its Collider.
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "platform/engine/EngineObject.h"
#include "platform/engine/Mesh.h"

namespace tw {

class Rigidbody;

struct PhysicsBody {
    std::unique_ptr<btCollisionShape> child;  // the collider's own shape, when offset by a center
    std::unique_ptr<btCollisionShape> shape;  // the shape in the world
    std::unique_ptr<btTriangleIndexVertexArray> meshArray;
    std::vector<btScalar> vertices;
    std::vector<int> indices;
    Mesh mesh;  // mesh colliders: the mesh the shape was built from
    std::unique_ptr<btCollisionObject> object;
    btRigidBody* rigid = nullptr;  // the same object, when it is a rigid body
    bool dynamic = false;
    Ref<Rigidbody> rigidbody;
    Vec3 scale{1, 1, 1};
};

}  // namespace tw
