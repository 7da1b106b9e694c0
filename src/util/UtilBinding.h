#pragma once
// Script bindings of the utilities: CGameUtils, CRayCastHit and CMathTools.
namespace tw {
void bindUtilClasses();
}
