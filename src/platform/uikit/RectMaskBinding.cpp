// The masking component for the scripts and for stored object files: {"type": "RectMask"} in a
// scene file, AddComponent("RectMask") and GetComponent("RectMask") in a script, and
// RectMask.ClipRectOf(object), the rectangle that clips an object (nil when nothing does).
#include "platform/binding/ClassBinder.h"
#include "platform/uikit/RectMask.h"
#include "platform/uikit/UiBinding.h"

namespace tw {

void bindRectMask() {
    defineClass<RectMask>("RectMask").finiteNumbers()
        .base<SceneComponent>()
        .component()
        .staticMethod("ClipRectOf", [](SceneObject& object) { return effectiveClipRect(object); })
        .describe("Clips the hit areas (and drawing) of its object's descendants to its rectangle.");
}

}  // namespace tw
