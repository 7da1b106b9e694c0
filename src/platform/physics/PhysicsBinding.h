#pragma once
// Script bindings of the physics components, the mesh and its filter, and rays.
namespace tw {
void bindPhysicsTypes();
}
