// The JNI bridge against a real JVM with small Java classes written for the tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/CApp.h"
#include "appcore/HostSettings.h"
#include "app/NativeMessageRouter.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/jnibridge/JniNativeBridge.h"
#include "platform/jnibridge/NativeMessages.h"
#include "script/CLuaManager.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "util/CGameUtils.h"

namespace tw {
namespace {

// The tests start one JVM inside the test process, install a JniNativeBridge over it, and call
// through CGameUtils and CAdTimingSDK into Java classes whose results show what arrived. The
// static initialiser creates the VM on first use and later calls return the same pointer, since a
// process can hold just one; a failed start is remembered as null. Calls into Java return at once
// with a string or an error, while messages from Java wait in NativeMessages until the test
// delivers them, which the last test does with a live engine and Lua state.
JavaVM* javaVm() {
    static JavaVM* vm = [] {
        static std::string classPath = "-Djava.class.path=" TIDEWELL_TEST_CLASSES;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr}, {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_1_8, 2, options, JNI_FALSE};
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) return static_cast<JavaVM*>(nullptr);
        return created;
    }();
    return vm;
}

class JniBridge : public ::testing::Test {
protected:
    // A fatal assertion here keeps the test body from running without a VM. The static settings
    // and bridge are installed anew for each test.
    void SetUp() override {
        ASSERT_NE(javaVm(), nullptr) << "no Java VM";
        HostSettings settings;
        settings.hostActivityClass = "com.example.tidewell.TestHost";
        HostSettings::install(settings);
        NativeBridge::install(std::make_unique<JniNativeBridge>(javaVm(), "com.example.tidewell.HostBridge"));
    }
    // The test relies on takeCalls giving just the calls since it was last asked, so a first call
    // whose result is dropped clears what earlier tests left.
    std::string javaCalls() { return CGameUtils::CallNativeFunction2("com.example.tidewell.TestHost", "takeCalls", ""); }
};

TEST_F(JniBridge, CallsStaticMethodsWithOneString) {
    javaCalls();
    sendAnalyticsEvent("200");
    // The 42 does not reach Java: the recorded call is showAd(1). The analytics event above it, by
    // contrast, shows up as two Java calls, both carrying 200.
    CAdTimingSDK::OpenAd(42);
    CAdTimingSDK::ShowInterstitialAd();
    EXPECT_EQ(javaCalls(), "umCustomEvent(200);fbCustomEvent(200);showAd(1);showInterstitialAd(1)");
    EXPECT_EQ(CGameUtils::CallNativeFunction2("com.example.tidewell.TestHost", "echo", "héllo"), "echo:héllo:é");
    // A negative duration passes through unclamped, and 0 is still sent rather than skipped, so
    // the stored value changes from -5 to 0.
    CGameUtils::NativeShake(-5);
    EXPECT_EQ(CGameUtils::CallNativeFunction2("com.example.zorvandroidutils.ZorvAndroidUtils", "lastVibration", ""), "-5");
    CGameUtils::NativeShake(0);
    EXPECT_EQ(CGameUtils::CallNativeFunction2("com.example.zorvandroidutils.ZorvAndroidUtils", "lastVibration", ""), "0");
}

// JNI's own UTF-8 functions use a modified form, in which NUL takes two bytes and characters above
// U+FFFF become two encoded surrogates. The emoji and the embedded NUL would come out wrong if the
// bridge used them.
TEST_F(JniBridge, StringsCrossUnchangedBothWays) {
    const std::string host = "com.example.tidewell.TestHost";
    struct ToJava {
        std::string text;
        const char* codePoints;
    };
    // Java answers with the code points in hex. The NUL case gives its length, as a plain literal
    // would end at the NUL. The last literal is split because \xFFb would read as one escape; its
    // cut-off F0 9F becomes a single FFFD, not one per byte.
    const ToJava toJava[] = {
        {"e\xF0\x9F\x98\x80", "65 1F600"},
        {std::string("a\0b", 3), "61 0 62"},
        {"\xC3\xA9\xE4\xB8\xAD", "E9 4E2D"},
        {"a\xFF" "b\xF0\x9F", "61 FFFD 62 FFFD"},  // ill-formed UTF-8
    };
    for (const auto& c : toJava) {
        SCOPED_TRACE(c.codePoints);
        EXPECT_EQ(CGameUtils::CallNativeFunction2(host, "codePoints", c.text), c.codePoints);
    }
    struct FromJava {
        const char* units;
        std::string text;
    };
    // The way back starts from UTF-16 units in hex: D83D DE00 must join into U+1F600, four bytes
    // of UTF-8, while an unpaired surrogate becomes U+FFFD, the bytes EF BF BD.
    const FromJava fromJava[] = {
        {"D83D DE00", "\xF0\x9F\x98\x80"},
        {"61 0 62", std::string("a\0b", 3)},
        {"78 D800 79", "x\xEF\xBF\xBDy"},  // a lone surrogate
        {"DC00", "\xEF\xBF\xBD"},
    };
    for (const auto& c : fromJava) {
        SCOPED_TRACE(c.units);
        EXPECT_EQ(CGameUtils::CallNativeFunction2(host, "fromUnits", c.units), c.text);
    }
}

TEST_F(JniBridge, MissingClassesMethodsAndJavaExceptionsAreErrors) {
    struct Case {
        std::function<void()> call;
        const char* fragment;
    };
    // JNI looks methods up by name and full signature, return type included, so echo is not found
    // by the call that expects no result. The throwing case comes last, so the echo after the loop
    // runs straight after a Java exception.
    const Case cases[] = {
        {[] { CGameUtils::CallNativeFunction("com.example.Nope", "x", "y"); }, "no Java class com.example.Nope"},
        {[] { CGameUtils::CallNativeFunction("com.example.tidewell.TestHost", "nothing", "y"); }, "no static method"},
        {[] { CGameUtils::CallNativeFunction("com.example.tidewell.TestHost", "echo", "y"); }, "no static method"},  // returns a String
        {[] { CGameUtils::CallNativeFunction("com.example.tidewell.TestHost", "boom", "now"); },
         "java.lang.IllegalStateException: boom now"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.fragment;
        } catch (const NativeCallError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
    }
    // The bridge stays usable after a Java exception.
    EXPECT_EQ(CGameUtils::CallNativeFunction2("com.example.tidewell.TestHost", "echo", "ok"), "echo:ok:é");
}

TEST_F(JniBridge, MessagesFromJavaReachTheirObjectsOnTheMainThread) {
    test::TempDir dir;
    Engine engine;
    engine.application.persistentDataPath = dir.str();
    test::installGame(dir, R"(
luaMain = {}
got = {}
CAdTimingSDK.InitSDK({}, function(self, kind, param) table.insert(got, kind .. "=" .. param) end)
)");
    auto& o = engine.createObject("AppObject");
    // The object stays inactive until both components are on it, and the scripts and data path are
    // in place before it is activated and stepped.
    o.setActive(false);
    o.addComponent<CApp>();
    auto& sdk = o.addComponent<CSDKManager>();
    (void)sdk;
    o.setActive(true);
    engine.step(0.01);
    ScriptState* lua = CLuaManager::Inst().GetLuaState();
    lua->doString("Keys = { bonus = function(self, v) table.insert(got, 'bonus=' .. v) end }");
    // Init takes the Lua table itself, so Keys has to be defined by the chunk before it.
    CSDKManager::Init(lua->table("Keys"));
    installNativeMessageRouter();

    CGameUtils::CallNativeFunction("com.example.tidewell.TestHost", "reply", "AppObject,AndroidCallLua,closed|banner|x");
    CGameUtils::CallNativeFunction("com.example.tidewell.TestHost", "reply", "AppObject,ListenCallBack,bonus|");
    // Both replies were only queued until now. The text splits at commas into object, method and
    // argument, and the argument at bars: closed|banner|x gives kind closed and param banner, and
    // bonus| calls Keys.bonus with an empty string.
    EXPECT_EQ(NativeMessages::deliverPending(), 2);
    lua->doString("__r = table.concat(got, ',')");
    lua->pushGlobal("__r");
    // The string belongs to Lua, so it is compared before the pop.
    EXPECT_STREQ(lua_tostring(lua->L(), -1), "closed=banner,bonus=");
    lua_pop(lua->L(), 1);
}

}  // namespace
}  // namespace tw
