#pragma once
// CWireControl: switches its object off at the first physics step in which another collider stays
// inside a trigger volume of the object (the engine's trigger stay report, which follows the step
// that reports the overlap beginning). The other collider is not examined.
#include "platform/engine/SceneComponent.h"

namespace tw {

class CWireControl : public SceneComponent {
public:
    void OnTriggerStay(Collider& other) override;
};

}  // namespace tw
