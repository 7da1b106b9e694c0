// The entry of the host library when a JVM loads it (System.loadLibrary("tidewell") on a device):
// JNI_OnLoad installs the JNI bridge on the application's bridge class, so outgoing calls reach the
// Java side and HostBridge.sendMessage reaches CApp and CSDKManager through the message router (app/NativeMessageRouter).
// A missing bridge class fails the load with UnsatisfiedLinkError naming the cause.
#include <jni.h>

#include <exception>
#include <memory>
#include <string>

#include "app/NativeMessageRouter.h"
#include "platform/engine/Log.h"
#include "platform/jnibridge/JniNativeBridge.h"
#include "app/ExposedClasses.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    try {
        tw::NativeBridge::install(std::make_unique<tw::JniNativeBridge>(vm));
        tw::registerExposedClasses();
        tw::installNativeMessageRouter();
        return JNI_VERSION_1_6;
    } catch (const std::exception& e) {
        std::string text = std::string("tidewell cannot start its Android bridge: ") + e.what();
        tw::Log::error(text);
        JNIEnv* env = nullptr;
        if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) {
            if (jclass error = env->FindClass("java/lang/UnsatisfiedLinkError")) env->ThrowNew(error, text.c_str());
        }
        return JNI_ERR;
    }
}
