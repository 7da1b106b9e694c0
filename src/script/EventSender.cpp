/*
 * Passes a pointer event on to the script function of the given name, if present.
 */
#include "script/EventSender.h"

#include "platform/engine/SceneObject.h"

namespace tw {

void EventSender::forward(const char* name, const PointerEventData& data) {
    ScriptFunction fn = luaTab.function(name);
    if (fn) fn.call(luaTab, &sceneObject(), data);
}

}  // namespace tw
