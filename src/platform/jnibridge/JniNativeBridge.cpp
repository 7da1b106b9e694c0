#include "platform/jnibridge/JniNativeBridge.h"

#include <algorithm>

#include "platform/jnibridge/NativeMessages.h"
#include "platform/jnibridge/Utf16.h"

namespace tw {
namespace {

// Java strings are read and made as UTF-16 code units: the JVM's own "UTF" functions use its
// modified UTF-8, which cuts a string at NUL and spells a character outside the basic plane as two
// three-byte surrogates.
std::string toUtf8(JNIEnv* env, jstring s) {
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
        if (ref) env->DeleteLocalRef(ref);
    }
};

// No C++ exception may cross into the JVM: a failure here becomes a Java RuntimeException.
void JNICALL sendMessage(JNIEnv* env, jclass, jstring object, jstring method, jstring message) {
    try {
        NativeMessages::post(toUtf8(env, object), toUtf8(env, method), toUtf8(env, message));
    } catch (const std::exception& e) {
        if (jclass error = env->FindClass("java/lang/RuntimeException")) env->ThrowNew(error, e.what());
    }
}

// A thread the bridge attached to the JVM is detached when it ends: an attached thread that is gone
// would keep the JVM from shutting down.
struct AttachedThread {
    JavaVM* vm = nullptr;
    ~AttachedThread() {
        if (vm) vm->DetachCurrentThread();
    }
};
thread_local AttachedThread attachedThread;

}  // namespace

JniNativeBridge::JniNativeBridge(JavaVM* vm, const std::string& bridgeClass) : vm_(vm) {
    JNIEnv* e = env();
    jclass cls = findClass(e, bridgeClass);
    LocalRef guard{e, cls};
    JNINativeMethod methods[] = {{const_cast<char*>("sendMessage"),
                                  const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
                                  reinterpret_cast<void*>(&sendMessage)}};
    if (e->RegisterNatives(cls, methods, 1) != 0) raisePending(e, "cannot register sendMessage on " + bridgeClass);

    // The loader of the application's classes: FindClass on a thread the host attached itself would
    // search the system class loader only, which on Android does not see them.
    jclass classClass = e->GetObjectClass(cls);
    LocalRef classClassRef{e, classClass};
    jmethodID getClassLoader = e->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
    if (!getClassLoader) raisePending(e, "no Class.getClassLoader");
    jobject loader = e->CallObjectMethod(cls, getClassLoader);
    LocalRef loaderRef{e, loader};
    if (e->ExceptionCheck()) raisePending(e, "cannot get the class loader of " + bridgeClass);
    if (loader) {
        jclass loaderClass = e->GetObjectClass(loader);
        LocalRef loaderClassRef{e, loaderClass};
        loadClass_ = e->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
        if (!loadClass_) raisePending(e, "no ClassLoader.loadClass");
        loader_ = e->NewGlobalRef(loader);
    }
}

JniNativeBridge::~JniNativeBridge() {
    JNIEnv* e = nullptr;
    if (loader_ && vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK) e->DeleteGlobalRef(loader_);
}

JNIEnv* JniNativeBridge::env() const {
    JNIEnv* e = nullptr;
    if (vm_->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK) return e;
    if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&e), nullptr) != JNI_OK)
        throw NativeCallError("cannot attach this thread to the Java VM");
    attachedThread.vm = vm_;
    return e;
}

void JniNativeBridge::raisePending(JNIEnv* e, const std::string& what) const {
    std::string text = what;
    if (jthrowable ex = e->ExceptionOccurred()) {
        e->ExceptionClear();
        LocalRef exRef{e, ex};
        jclass throwable = e->FindClass("java/lang/Object");
        LocalRef throwableRef{e, throwable};
        jmethodID toString = e->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
        auto described = static_cast<jstring>(e->CallObjectMethod(ex, toString));
        LocalRef describedRef{e, described};
        if (e->ExceptionCheck()) e->ExceptionClear();
        text += ": " + toUtf8(e, described);
    }
    throw NativeCallError(text);
}

jstring JniNativeBridge::newJavaString(JNIEnv* e, const std::string& utf8) const {
    std::u16string units = utf8ToUtf16(utf8);
    jstring s = e->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
    if (!s) raisePending(e, "cannot make a Java string of " + std::to_string(units.size()) + " characters");
    return s;
}

jclass JniNativeBridge::findClass(JNIEnv* e, const std::string& className) const {
    if (loader_) {
        jstring name = newJavaString(e, className);
        LocalRef nameRef{e, name};
        auto cls = static_cast<jclass>(e->CallObjectMethod(loader_, loadClass_, name));
        if (e->ExceptionCheck() || !cls) raisePending(e, "no Java class " + className);
        return cls;
    }
    std::string path = className;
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
                              return e->ExceptionCheck() ? std::string() : toUtf8(e, result);
                          });
}

}  // namespace tw
