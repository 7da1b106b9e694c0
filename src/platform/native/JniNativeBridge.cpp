/*
 * Connects C++ and Java in both directions over JNI. Calls into Java share one path that obtains
 * the thread's environment, looks up the class and static method, converts the argument, runs the
 * call and turns a Java exception into NativeCallError. Calls from Java arrive at a registered
 * native function, which converts its strings and only queues the message, leaving delivery to the
 * main thread. Local references are held by scope guards, so they are released on the error paths
 * too.
 */
#include "platform/native/JniNativeBridge.h"

#include <algorithm>

#include "platform/native/NativeMessages.h"
#include "platform/native/Utf16.h"

namespace tw {
namespace {

// Java strings are read and made as UTF-16 code units: the JVM's own "UTF" functions use its
// modified UTF-8, which cuts a string at NUL and spells a character outside the basic plane as two
// three-byte surrogates.
std::string toUtf8(JNIEnv* env, jstring s) {
    // A null Java string becomes an empty one, so receivers cannot tell the two apart.
    if (!s) return {};
    std::u16string units(static_cast<std::size_t>(env->GetStringLength(s)), u'\0');
    env->GetStringRegion(s, 0, static_cast<jsize>(units.size()), reinterpret_cast<jchar*>(units.data()));
    return utf16ToUtf8(units);
}

// Deletes a local reference when the call is over.
struct LocalRef {
    JNIEnv* env;
    jobject ref;
    ~LocalRef() {
        // Releasing here matters on attached native threads, where no return to Java frees local
        // references.
        if (ref) env->DeleteLocalRef(ref);
    }
};

// No C++ exception may cross into the JVM: a failure here becomes a Java RuntimeException.
void JNICALL sendMessage(JNIEnv* env, jclass, jstring object, jstring method, jstring message) {
    try {
        NativeMessages::post(toUtf8(env, object), toUtf8(env, method), toUtf8(env, message));
    } catch (const std::exception& e) {
        // ThrowNew only marks the exception as pending; Java sees it once this function returns.
        // If FindClass fails, its own exception is left pending instead.
        if (jclass error = env->FindClass("java/lang/RuntimeException")) env->ThrowNew(error, e.what());
    }
}

}  // namespace

JniNativeBridge::JniNativeBridge(JavaVM* vm, const std::string& bridgeClass) : vm_(vm) {
    JNIEnv* e = env();
    jclass cls = findClass(e, bridgeClass);
    LocalRef guard{e, cls};
    // The name and signature must match a native method declared in the Java class: three strings
    // in, void out. The casts serve JNI headers whose fields are plain char*.
    JNINativeMethod methods[] = {{const_cast<char*>("sendMessage"),
                                  const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                                  reinterpret_cast<void*>(&sendMessage)}};
    if (e->RegisterNatives(cls, methods, 1) != 0) raisePending(e, "cannot register sendMessage on " + bridgeClass);
}

// A JNIEnv belongs to one thread, so it is fetched for each call instead of being stored. A thread
// unknown to the VM is attached and stays so after the return.
JNIEnv* JniNativeBridge::env() const {
    JNIEnv* e = nullptr;
    if (vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK) return e;
    if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK)
        throw NativeCallError("cannot attach this thread to the Java VM");
    return e;
}

// Does not return: callers rely on the throw to stop them from using a null class, method or
// string.
void JniNativeBridge::raisePending(JNIEnv* e, const std::string& what) const {
    std::string text = what;
    if (jthrowable ex = e->ExceptionOccurred()) {
        // Must come before the lookups below, because most JNI functions may not be called while
        // an exception is pending.
        e->ExceptionClear();
        LocalRef exRef{e, ex};
        // Object's toString is enough, as the call dispatches to the exception's own override.
        jclass throwable = e->FindClass("java/lang/Object");
        LocalRef throwableRef{e, throwable};
        jmethodID toString = e->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
        auto described = static_cast<jstring>(e->CallObjectMethod(ex, toString));
        LocalRef describedRef{e, described};
        // If toString itself throws, that second exception is dropped so that none stays pending
        // in the VM.
        if (e->ExceptionCheck()) e->ExceptionClear();
        text += ": " + toUtf8(e, described);
    }
    throw NativeCallError(text);
}

jstring JniNativeBridge::newJavaString(JNIEnv* e, const std::string& utf8) const {
    std::u16string units = utf8ToUtf16(utf8);
    // The explicit length keeps embedded NULs. The caller owns the returned local reference.
    jstring s = e->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (!s) raisePending(e, "cannot make a Java string of " + std::to_string(units.size()) + " characters");
    return s;
}

jclass JniNativeBridge::findClass(JNIEnv* e, const std::string& className) const {
    std::string path = className;
    // FindClass wants slashes: "a.b.C" is looked up as "a/b/C".
    std::replace(path.begin(), path.end(), '.', '/');
    jclass cls = e->FindClass(path.c_str());
    if (!cls) raisePending(e, "no Java class " + className);
    return cls;
}

jmethodID JniNativeBridge::findMethod(JNIEnv* e, jclass cls, const std::string& className, const std::string& method,
                                      const char* signature) const {
    jmethodID id = e->GetStaticMethodID(cls, method.c_str(), signature);
    if (!id) raisePending(e, "no static method " + className + "." + method + signature);
    return id;
}

// Finds the class and the static method, makes the Java string argument, and passes them to
// `invoke`; local references are released and a Java exception is raised as NativeCallError.
template <class Invoke>
auto JniNativeBridge::withStaticCall(const std::string& className, const std::string& method, const std::string& arg,
                                     const char* signature, Invoke invoke) const {
    JNIEnv* e = env();
    jclass cls = findClass(e, className);
    LocalRef clsRef{e, cls};
    jmethodID id = findMethod(e, cls, className, method, signature);
    jstring jarg = newJavaString(e, arg);
    LocalRef argRef{e, jarg};
    // The result is stored in a variable, so invoke must return a value even for a void Java
    // method.
    auto result = invoke(e, cls, id, jarg);
    if (e->ExceptionCheck()) raisePending(e, className + "." + method + " failed");
    return result;
}

void JniNativeBridge::callStatic(const std::string& className, const std::string& method, const std::string& arg) {
    withStaticCall(className, method, arg, "(Ljava/lang/String;)V", [](JNIEnv* e, jclass cls, jmethodID id, jstring jarg) {
        e->CallStaticVoidMethod(cls, id, jarg);
        return 0;
    });
}

std::string JniNativeBridge::callStaticString(const std::string& className, const std::string& method, const std::string& arg) {
    return withStaticCall(className, method, arg, "(Ljava/lang/String;)Ljava/lang/String;",
                          [](JNIEnv* e, jclass cls, jmethodID id, jstring jarg) {
                              auto result = static_cast<jstring>(e->CallStaticObjectMethod(cls, id, jarg));
                              LocalRef resultRef{e, result};
                              // The string may not be read while an exception is pending. The
                              // empty value is never seen by the caller, since withStaticCall then
                              // throws; deleting the reference is still permitted in that state.
                              return e->ExceptionCheck() ? std::string() : toUtf8(e, result);
                          });
}

}  // namespace tw
