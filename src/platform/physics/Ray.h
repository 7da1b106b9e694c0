#pragma once
// Ray: an origin and a direction, the query of a physics raycast. RaycastHit: what the physics
// world reports for the nearest hit (weak references to the collider, its body and its object).
#include "platform/engine/EngineObject.h"
#include "platform/engine/Math.h"
#include "platform/engine/Math.h"

namespace tw {

class Collider;
class Rigidbody;
class SceneObject;

struct Ray {
    Vec3 origin;
    Vec3 direction{0, 0, 1};
};

struct RaycastHit {
    Vec3 point;
    Vec3 normal;
    float distance = 0;
    // Mesh colliders: the hit triangle, the hit point's barycentric weights of its three vertices,
    // and the mesh's coordinates interpolated there. Other colliders: -1, (1, 0, 0) and zeros.
    int triangleIndex = -1;
    Vec3 barycentricCoordinate{1, 0, 0};
    Vec2 textureCoord;
    Vec2 textureCoord2;
    Vec2 lightmapCoord;
    Ref<Collider> collider;
    Ref<Rigidbody> rigidbody;
    Ref<SceneObject> transform;
};

}  // namespace tw
