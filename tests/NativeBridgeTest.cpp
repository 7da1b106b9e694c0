// The Android bridge's desktop stand-in, the analytics and ad wrappers, the two incoming entry
// points, and the preferences store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/CApp.h"
#include "appcore/HostSettings.h"
#include "hotupdate/StartupScene.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/PrefsStore.h"
#include "platform/jnibridge/DesktopNativeBridge.h"
#include "platform/jnibridge/Utf16.h"
#include "script/CLuaManager.h"
#include "app/ExposedClasses.h"
#include "support/ScriptSandbox.h"
#include "support/TempDir.h"
#include "util/CGameUtils.h"

namespace tw {
namespace {

// Each test gets its own directory, and the bridge's log in it is the only evidence the tests
// read: a wrapper is judged by the line it leaves there, not by a return value.
class NativeCalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings and the bridge get the same class name. The expected lines of the wrappers
        // carry that name, so changing it in one place only would break the comparisons.
        HostSettings settings;
        settings.hostActivityClass = "com.game.Host";
        HostSettings::install(settings);
        NativeBridge::install(std::make_unique<DesktopNativeBridge>("com.game.Host", dir.str() + "/native.log"));
    }
    // Reads the log afresh on each call, one entry per line and in call order. If no file has been
    // written, the first getline fails and the result is empty.
    std::vector<std::string> calls() {
        std::ifstream in(dir.str() + "/native.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    test::TempDir dir;
};

TEST_F(NativeCalls, WrappersCallTheHostActivityWithOneString) {
    // The call is held as a function so that building the table runs nothing; the loop then makes
    // the calls in table order.
    struct Case {
        std::function<void()> call;
        const char* line;
    };
    // The lines are compared as exact text, so the key order arg, class, method matters as well.
    // OpenAd(7) expects "1": its argument does not reach the host. NativeShake does pass its
    // number on as decimal text, including 0 and -5, and it goes to a class other than the
    // configured host activity.
    const Case cases[] = {
        {[] { CUMengSDK::CustomEvent("lvl_1"); }, R"({"arg":"lvl_1","class":"com.game.Host","method":"umCustomEvent"})"},
        {[] { CUMengSDK::CustomEvent2("x"); }, R"({"arg":"x","class":"com.game.Host","method":"umCustomEvent2"})"},
        {[] { CUMengSDK::StartLevel("3"); }, R"({"arg":"3","class":"com.game.Host","method":"umStartLevel"})"},
        {[] { CUMengSDK::FinishLevel("3"); }, R"({"arg":"3","class":"com.game.Host","method":"umFinishLevel"})"},
        {[] { CUMengSDK::FailLevel("3"); }, R"({"arg":"3","class":"com.game.Host","method":"umFailLevel"})"},
        {[] { CAppFlyerSDK::CustomEvent("e"); }, R"({"arg":"e","class":"com.game.Host","method":"afCustomEvent"})"},
        {[] { CAppFlyerSDK::StartLevel("e"); }, R"({"arg":"e","class":"com.game.Host","method":"afStartLevel"})"},
        {[] { CAppFlyerSDK::FinishLevel("e"); }, R"({"arg":"e","class":"com.game.Host","method":"afFinishLevel"})"},
        {[] { CAppFlyerSDK::FailLevel("e"); }, R"({"arg":"e","class":"com.game.Host","method":"afFailLevel"})"},
        {[] { CFaceBookSDK::CustomEvent("f"); }, R"({"arg":"f","class":"com.game.Host","method":"fbCustomEvent"})"},
        {[] { CAdTimingSDK::OpenAd(7); }, R"({"arg":"1","class":"com.game.Host","method":"showAd"})"},
        {[] { CAdTimingSDK::ShowInterstitialAd(); }, R"({"arg":"1","class":"com.game.Host","method":"showInterstitialAd"})"},
        {[] { CGameUtils::NativeShake(0); },
         R"({"arg":"0","class":"com.example.zorvandroidutils.ZorvAndroidUtils","method":"SetVibrator"})"},
        {[] { CGameUtils::NativeShake(-5); },
         R"({"arg":"-5","class":"com.example.zorvandroidutils.ZorvAndroidUtils","method":"SetVibrator"})"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        c.call();
        expected.push_back(c.line);
    }
    // Comparing the whole list also catches a wrapper that logs twice, not at all or out of turn.
    EXPECT_EQ(calls(), expected);
    // An unknown class and an unknown method on a known class must both raise. These calls come
    // after the comparison, so nothing they do can disturb it.
    EXPECT_THROW(CGameUtils::CallNativeFunction("com.game.Missing", "x", "y"), NativeCallError);
    EXPECT_THROW(CGameUtils::CallNativeFunction("com.game.Host", "noSuchMethod", "y"), NativeCallError);
}

// Boots a small game with both receiving components on one object. The script handlers append to
// the Lua table got, which the tests read back through got().
class Incoming : public ::testing::Test {
protected:
    void SetUp() override {
        engine.application.persistentDataPath = dir.str();
        // Both handlers take their table as the first argument and put its name into the entry, so
        // a wrong or missing self shows up. For example, onAd called with Ads, "shown" and
        // "banner" records "ads:shown:banner".
        test::installGame(dir, R"(
luaMain = {}
got = {}
Ads = { name = "ads" }
function Ads.onAd(self, kind, param) table.insert(got, self.name .. ":" .. kind .. ":" .. param) end
Sdk = { name = "sdk" }
function Sdk:login(value) table.insert(got, self.name .. ":login:" .. value) end
)");
        auto& o = engine.createObject("AppObject");
        // The object stays inactive until both components are attached, so neither starts without
        // the other. The Lua state is fetched only after the first step, once start-up has run.
        o.setActive(false);
        app = &o.addComponent<CApp>();
        sdk = &o.addComponent<CSDKManager>();
        o.setActive(true);
        engine.step(0.01);
        lua = CLuaManager::Inst().GetLuaState();
    }
    // Returns what was recorded since the previous call and empties the table, so each expectation
    // covers only the messages sent just before it. The text is copied before the pop, because Lua
    // may free the string once it is off the stack.
    std::string got() {
        lua->doString("__r = table.concat(got, ',') got = {}");
        lua->pushGlobal("__r");
        std::string out = lua_tostring(lua->L(), -1);
        lua_pop(lua->L(), 1);
        return out;
    }

    // Declared before the engine so that it is destroyed after it: the game's files outlive the
    // engine that uses them. The pointers below own nothing.
    test::TempDir dir;
    Engine engine;
    CApp* app = nullptr;
    CSDKManager* sdk = nullptr;
    ScriptState* lua = nullptr;
};

TEST_F(Incoming, AdvertisingMessagesReachTheRegisteredFunction) {
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    app->AndroidCallLua("shown|banner|extra");  // before InitSDK: dropped
    EXPECT_EQ(got(), "");
    // The second registration must replace this one; if both stayed active, "first" would appear
    // among the recorded calls.
    lua->doString("CAdTimingSDK.InitSDK({ name = 'first' }, function() table.insert(got, 'first') end)");
    lua->doString("CAdTimingSDK.InitSDK(Ads, Ads.onAd)");
    errors.clear();
    // The text splits at the bars into three fields, which is the count in the second log line.
    // Only the first two reach the handler; "extra" is ignored.
    app->AndroidCallLua("shown|banner|extra");
    EXPECT_EQ(got(), "ads:shown:banner");
    EXPECT_EQ(errors, (std::vector<std::string>{"adTiming原生的交互接口 : shown|banner|extra", "Pellum 3",
                                                "adTiming原生的交互接口---banner"}));
    errors.clear();
    // A trailing bar still yields a second field, an empty one, so the handler runs with an empty
    // param. "lonely" below has no bar: its count of 1 is logged, but nothing is delivered.
    app->AndroidCallLua("closed|");
    EXPECT_EQ(got(), "ads:closed:");
    EXPECT_EQ(errors.back(), "adTiming原生的交互接口---");
    errors.clear();
    app->AndroidCallLua("lonely");
    EXPECT_EQ(got(), "");
    EXPECT_EQ(errors, (std::vector<std::string>{"adTiming原生的交互接口 : lonely", "Pellum 1"}));
}

TEST_F(Incoming, KeyedCallbacksAreRoutedIntoTheRegisteredTable) {
    std::vector<std::string> errors;
    LogCapture capture([&](LogLevel level, std::string_view t) {
        if (level == LogLevel::Error) errors.emplace_back(t);
    });
    sdk->ListenCallBack("login|ok");  // no table yet: dropped with the error line
    EXPECT_EQ(got(), "");
    CSDKManager::Init(lua->table("Sdk"));
    sdk->ListenCallBack("login|ok");
    // An empty value after the bar is still delivered, unlike a key with no bar at all.
    sdk->ListenCallBack("login|");
    sdk->ListenCallBack("login");  // one field: nothing delivered
    EXPECT_EQ(got(), "sdk:login:ok,sdk:login:");
    errors.clear();
    // Even a message with a single field has its key looked up: the error names the function
    // missing from the table.
    sdk->ListenCallBack("unknown");
    EXPECT_EQ(errors, std::vector<std::string>{"Pellum: luaFunction(unknown) is null"});
}

TEST_F(Incoming, ScriptsRegisterTheKeyedCallbackTable) {
    struct Case {
        const char* registration;
        bool logsInit;
    };
    // Both forms set the same field, but only Init writes the info line.
    const Case cases[] = {{"CSDKManager.Init(Sdk)", true}, {"CSDKManager.luaTable = Sdk", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.registration);
        std::vector<std::string> infos;
        LogCapture capture([&](LogLevel level, std::string_view t) {
            if (level == LogLevel::Info) infos.emplace_back(t);
        });
        // Cleared for each row, so the second registration cannot pass on the table the first one
        // left behind.
        lua->doString("CSDKManager.luaTable = nil");
        lua->doString(c.registration);
        EXPECT_EQ(std::count(infos.begin(), infos.end(), "Pellum: SDKManagerInit...."), c.logsInit ? 1 : 0);
        // Lua compares tables by identity here, so this proves the host hands back the very table
        // it was given, not a copy.
        lua->doString("assert(CSDKManager.luaTable == Sdk)");
        sdk->ListenCallBack("login|ok");
        EXPECT_EQ(got(), "sdk:login:ok");
    }
    // Registering again replaces the table.
    lua->doString("Other = {} function Other:login(v) table.insert(got, 'other:' .. v) end CSDKManager.Init(Other)");
    sdk->ListenCallBack("login|ok");
    EXPECT_EQ(got(), "other:ok");
}

TEST(StartupScene, AppObjectReceivesBothKindsOfAndroidMessages) {
    registerExposedClasses();
    Engine engine;
    engine.loadScene(ObjectTemplate::fromJson(defaultStartupScene(), "the built-in start-up scene"));
    SceneObject* app = nullptr;
    for (const auto& o : engine.roots())
        if (o->name() == "AppObject") app = o.get();
    // Stops the test before the null pointer would be used below.
    ASSERT_NE(app, nullptr);
    EXPECT_NE(app->getComponent<CApp>(), nullptr);
    EXPECT_NE(app->getComponent<CSDKManager>(), nullptr);
}

TEST(Utf16, ConvertsEveryCharacterBothWays) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    // Each row runs in both directions, so both sides must be well formed. U+1F600 takes four
    // bytes in UTF-8 and a surrogate pair in UTF-16, and U+FFFF is kept although it is a
    // noncharacter. The last row needs explicit lengths, because a plain literal would end at the
    // zero.
    const Case cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"h\xC3\xA9llo", u"h\u00E9llo"},
        {"\xE4\xB8\xAD\xEF\xBF\xBF", u"\u4E2D\uFFFF"},
        {"e\xF0\x9F\x98\x80", u"e\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(Utf16, IllFormedTextBecomesReplacementCharacters) {
    struct Utf8Case {
        std::string utf8;
        std::u16string utf16;
    };
    // A sequence that began well and was cut short gives one replacement, while bytes that can
    // never belong together give one each: F0 9F yields one, C0 AF two. The split literals keep a
    // following letter such as "b" from being read as part of the hex escape.
    const Utf8Case utf8Cases[] = {
        {"a\xFF" "b", u"a\uFFFD" "b"},                   // a byte that starts nothing
        {"\x80", u"\uFFFD"},                            // a lone continuation byte
        {"\xF0\x9F", u"\uFFFD"},                        // cut short: one replacement for the subpart
        {"\xF0\x9F" "A", u"\uFFFD" "A"},                 // the breaking byte starts the next character
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong
        {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},          // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},          // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE2\x82", u"\uFFFD"},
    };
    for (const auto& c : utf8Cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf8ToUtf16(c.utf8), c.utf16);
    }
    struct Utf16Case {
        std::u16string utf16;
        std::string utf8;
    };
    const Utf16Case utf16Cases[] = {
        {u"x\xD800y", "x\xEF\xBF\xBDy"},                  // a lone high surrogate
        {u"x\xDC00", "x\xEF\xBF\xBD"},                    // a lone low surrogate
        {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // a pair in the wrong order
        {u"\xD83D", "\xEF\xBF\xBD"},                       // cut short
    };
    for (const auto& c : utf16Cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(utf16ToUtf8(c.utf16), c.utf8);
    }
}

TEST(PrefsStore, KeepsValuesAcrossInstancesAndWritesAtomically) {
    test::TempDir dir;
    // The test does not create the prefs directory, so the first save depends on the store making
    // it.
    std::string path = dir.str() + "/prefs/p.json";
    {
        PrefsStore prefs(path);
        EXPECT_EQ(prefs.GetString("shouldCopyPersistent"), "");
        prefs.SetString("shouldCopyPersistent", "1.0.0");
    }
    // The first store is gone by now, so the value can only come from the file.
    PrefsStore again(path);
    EXPECT_EQ(again.GetString("shouldCopyPersistent"), "1.0.0");
    // A write that died before its rename left only a temporary file: the old value stands.
    std::ofstream(path + ".tmp-1") << "{\"shouldCopyPersistent\": \"half";
    EXPECT_EQ(PrefsStore(path).GetString("shouldCopyPersistent"), "1.0.0");
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next store opens. An unreadable file counts as having no values: the caller's default comes
    // back and nothing is thrown.
    std::ofstream(path) << "not json";
    EXPECT_EQ(PrefsStore(path).GetString("shouldCopyPersistent", "none"), "none");
}

TEST(PrefsStore, RefusesBytesThatAreNotUtf8AndKeepsSavingTheRest) {
    test::TempDir dir;
    std::string path = dir.str() + "/p.json";
    struct Case {
        std::string key, value, part;
    };
    // The error text must itself be printable: the bad byte in the first key is shown as U+FFFD.
    // When the value is at fault, the message names its key.
    const Case cases[] = {
        {"k\xFF", "v", "the name of key \"k\xEF\xBF\xBD\""},
        {"token", "\xC0\xAF", "the value of key \"token\""},
        {"lone", "\xED\xA0\x80", "the value of key \"lone\""},
    };
    PrefsStore prefs(path);
    // A zero byte is valid UTF-8, so this value must be accepted and come back with all three
    // bytes.
    prefs.SetString("nul", std::string("a\0b", 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        try {
            prefs.SetString(c.key, c.value);
            ADD_FAILURE() << "stored";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(c.part + " is not UTF-8 text"), std::string::npos) << e.what();
        }
        // A refused entry must leave no trace in memory, and the SetInt after it must still save;
        // a bad value kept by the store would spoil each later write.
        EXPECT_FALSE(prefs.HasKey(c.key));
        prefs.SetInt("after", 7);
    }
    // Opened while the first store is still alive, so the values must already have been saved by
    // the setters and not by a destructor.
    PrefsStore again(path);
    EXPECT_EQ(again.GetInt("after"), 7);
    EXPECT_EQ(again.GetString("nul"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace tw
