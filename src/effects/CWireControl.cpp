/*
 * Switches the object off on lasting trigger contact, whatever collider caused it.
 */
#include "effects/CWireControl.h"

#include "platform/engine/SceneObject.h"

namespace tw {

void CWireControl::OnTriggerStay(Collider&) { sceneObject().setActive(false); }

}  // namespace tw
