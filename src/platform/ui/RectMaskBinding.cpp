// The masking component for the scripts and for stored object files: {"type": "RectMask"} in a
// scene file, AddComponent("RectMask") and GetComponent("RectMask") in a script, and
// RectMask.ClipRectOf(object), the rectangle that clips an object (nil when nothing does).
#include "platform/engine/ComponentTypes.h"
#include "platform/script/ClassBinder.h"
#include "platform/ui/RectMask.h"
#include "platform/ui/UiBinding.h"

namespace tw {

void bindRectMask() {
    ComponentTypes::define<RectMask>("RectMask");
    defineClass<RectMask>("RectMask")
        .base<SceneComponent>()
        .staticMethod("ClipRectOf", [](SceneObject& object) { return effectiveClipRect(object); });
}

}  // namespace tw
