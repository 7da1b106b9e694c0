// The masking component for the scripts and for stored object files: {"type": "RectMask"} in a
// scene file, AddComponent("RectMask") and GetComponent("RectMask") in a script, and
// RectMask.ClipRectOf(object), the rectangle that clips an object (nil when nothing does).
#include "platform/script/ClassBinder.h"
#include "platform/ui/RectMask.h"
#include "platform/ui/UiBinding.h"

namespace tw {

void bindRectMask() {
    defineClass<RectMask>("RectMask").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .staticMethod("ClipRectOf", [](SceneObject& object) { return effectiveClipRect(object); })
        .describe("Clips the hit areas (and drawing) of its object's descendants to its rectangle.");
}

}  // namespace tw
