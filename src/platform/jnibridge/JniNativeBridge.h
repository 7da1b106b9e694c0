#pragma once
// JniNativeBridge: the Android side through JNI. Outgoing calls find the class by its dotted name
// through the class loader of the bridge class (so any thread sees the application's classes), the
// static method taking one java.lang.String (returning void or a String), and call it on the
// calling thread (attached to the JVM until the thread ends, when it was not); a Java exception is
// cleared and raised as NativeCallError with its text.
// Incoming messages arrive through the native method `sendMessage(String object, String method,
// String message)` registered on a bridge class of the application, and are posted to
// NativeMessages for the main thread. Strings cross unchanged both ways (UTF-8 here, UTF-16 in Java,
// see Utf16.h).
#include <jni.h>

#include <string>

#include "platform/jnibridge/NativeBridge.h"

namespace tw {

class JniNativeBridge : public NativeBridge {
public:
    // The application's bridge class that the host library registers on when the JVM loads it.
    static constexpr const char* BridgeClass = "com.example.tidewell.HostBridge";

    // `bridgeClass` (dotted name) declares `static native void sendMessage(String, String, String)`.
    JniNativeBridge(JavaVM* vm, const std::string& bridgeClass = BridgeClass);
    ~JniNativeBridge() override;
    JniNativeBridge(const JniNativeBridge&) = delete;
    JniNativeBridge& operator=(const JniNativeBridge&) = delete;
    void callStatic(const std::string& className, const std::string& method, const std::string& arg) override;
    std::string callStaticString(const std::string& className, const std::string& method, const std::string& arg) override;

private:
    JNIEnv* env() const;
    jstring newJavaString(JNIEnv* env, const std::string& utf8) const;
    jclass findClass(JNIEnv* env, const std::string& className) const;
    jmethodID findMethod(JNIEnv* env, jclass cls, const std::string& className, const std::string& method,
                         const char* signature) const;
    [[noreturn]] void raisePending(JNIEnv* env, const std::string& what) const;
    template <class Invoke>
    auto withStaticCall(const std::string& className, const std::string& method, const std::string& arg,
                        const char* signature, Invoke invoke) const;
    JavaVM* vm_;
    jobject loader_ = nullptr;  // global reference, owned: the bridge class's ClassLoader
    jmethodID loadClass_ = nullptr;
};

}  // namespace tw
