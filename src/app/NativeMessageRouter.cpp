/*
 * Hands a message to the component that its method name selects, on the object that the current
 * engine finds by name when the message arrives. A message without a receiver is logged and
 * dropped.
 */
#include "app/NativeMessageRouter.h"

#include "app/CApp.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/jnibridge/NativeMessages.h"

namespace tw {

void installNativeMessageRouter() {
    NativeMessages::setHandler([](const std::string& object, const std::string& method, const std::string& message) {
        SceneObject* target = Engine::current().find(object);
        if (!target) {
            Log::error("a message from the Android side names no active object: " + object);
            return;
        }
        if (method == "AndroidCallLua") {
            if (auto* app = target->getComponent<CApp>()) return app->AndroidCallLua(message);
        } else if (method == "ListenCallBack") {
            if (auto* sdk = target->getComponent<CSDKManager>()) return sdk->ListenCallBack(message);
        }
        // Reached for an unknown method and also for a known one whose component is missing, since
        // both branches return only after finding it.
        Log::error("object " + object + " has no receiver for " + method);
    });
}

}  // namespace tw
