// Test entries of the JVM-loaded host, for the Java test program (tests/java, JvmHostTest): they
// start a host around a given entry script, step frames and run Lua chunks. They live in a library
// of their own, libtidewell_jvm_probe.so, which uses the code and the state of libtidewell.so and
// never ships. Errors are thrown into Java as RuntimeException.
#include <jni.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/CApp.h"
#include "app/ExposedClasses.h"
#include "appcore/HostSettings.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/jnibridge/NativeMessages.h"
#include "platform/jnibridge/Utf16.h"
#include "script/CLuaManager.h"

namespace tw {
namespace {

// Java stops the host before the JVM ends: the engine must go before the host's own statics do.
std::unique_ptr<Engine>& probeEngine() {
    static std::unique_ptr<Engine> engine;
    return engine;
}

std::string fromJava(JNIEnv* env, jstring s) {
    std::u16string units(static_cast<std::size_t>(env->GetStringLength(s)), u'\0');
    env->GetStringRegion(s, 0, static_cast<jsize>(units.size()), reinterpret_cast<jchar*>(units.data()));
    return utf16ToUtf8(units);
}

jstring toJava(JNIEnv* env, const std::string& s) {
    std::u16string units = utf8ToUtf16(s);
    return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

template <class F>
auto guarded(JNIEnv* env, F f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception& e) {
        if (jclass error = env->FindClass("java/lang/RuntimeException")) env->ThrowNew(error, e.what());
        return decltype(f())();
    }
}

}  // namespace
}  // namespace tw

using namespace tw;

// Starts a host whose persistent data directory is `dir`: the runtime scripts and `entry` as the
// entry script, and an active AppObject carrying CApp and CSDKManager, stepped once.
extern "C" JNIEXPORT void JNICALL Java_com_example_tidewell_HostProbe_start(JNIEnv* env, jclass, jstring dir, jstring entry) {
    guarded(env, [&] {
        namespace fs = std::filesystem;
        HostSettings settings;
        settings.hostActivityClass = "com.example.tidewell.TestHost";
        HostSettings::install(settings);
        const fs::path root = fromJava(env, dir);
        fs::create_directories(root / "tidewell/lua/framework");
        fs::copy(TIDEWELL_RUNTIME_LUA_DIR, root / "tidewell/lua",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ofstream(root / "tidewell/lua/framework/luaMain.lua", std::ios::binary) << fromJava(env, entry);
        registerExposedClasses();
        auto& engine = probeEngine();
        engine = std::make_unique<Engine>();
        engine->application.persistentDataPath = root.string();
        auto& app = engine->createObject("AppObject");
        app.setActive(false);
        app.addComponent<CApp>();
        app.addComponent<CSDKManager>();
        app.setActive(true);
        engine->step(0.01);
        if (!CApp::Inst() || !CApp::Inst()->isInitFramework) throw std::runtime_error("the framework did not start");
    });
}

// One frame as the host loop runs it: messages from the Android side first, then the engine.
extern "C" JNIEXPORT void JNICALL Java_com_example_tidewell_HostProbe_step(JNIEnv* env, jclass) {
    guarded(env, [&] {
        if (!probeEngine()) throw std::runtime_error("no host started");
        NativeMessages::deliverPending();
        probeEngine()->step(1.0 / 60);
    });
}

// The same frame on a thread of the host's own, which the JVM has not seen before.
extern "C" JNIEXPORT void JNICALL Java_com_example_tidewell_HostProbe_stepOnNativeThread(JNIEnv* env, jclass) {
    guarded(env, [&] {
        if (!probeEngine()) throw std::runtime_error("no host started");
        std::exception_ptr failure;
        std::thread frame([&] {
            try {
                NativeMessages::deliverPending();
                probeEngine()->step(1.0 / 60);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        frame.join();
        if (failure) std::rethrow_exception(failure);
    });
}

// Runs `body` as a Lua function body and returns tostring of its first result.
extern "C" JNIEXPORT jstring JNICALL Java_com_example_tidewell_HostProbe_eval(JNIEnv* env, jclass, jstring body) {
    return guarded(env, [&]() -> jstring {
        ScriptState* lua = CLuaManager::Inst().GetLuaState();
        lua->doString("local r = (function() " + fromJava(env, body) + "\nend)() __probeResult = tostring(r)", "=HostProbe.eval");
        lua->pushGlobal("__probeResult");
        std::size_t length = 0;
        const char* text = lua_tolstring(lua->L(), -1, &length);
        std::string result(text ? text : "", text ? length : 0);
        lua_pop(lua->L(), 1);
        return toJava(env, result);
    });
}

extern "C" JNIEXPORT void JNICALL Java_com_example_tidewell_HostProbe_stop(JNIEnv* env, jclass) {
    guarded(env, [&] { probeEngine().reset(); });
}
