#pragma once
// CRayCastHit: the record a script passes to CGameUtils.Raycast and gets back updated: a plain
// value (copied when passed and returned) whose fields the scripts read and write. The collider,
// rigid body and object it names are weak references.
#include "platform/engine/Math.h"
#include "platform/physics/Colliders.h"
#include "platform/engine/Math.h"

namespace tw {

struct CRayCastHit {
    bool isHit = false;
    Vec3 barycentricCoordinate;
    Ref<Collider> collider;
    float distance = 0;
    Vec2 lightmapCoord;
    Vec3 normal;
    Vec3 point;
    Ref<Rigidbody> rigidbody;
    Vec2 textureCoord;
    Vec2 textureCoord2;
    Ref<SceneObject> transform;
    int triangleIndex = 0;
};

}  // namespace tw
