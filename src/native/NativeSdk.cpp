/*
 * Passes analytics and ad calls to the host activity and brings its messages back to the scripts.
 * Outgoing calls all go through host(), which names a static Java method and hands it one string.
 * Incoming messages use the table and function kept in static members, so the scripts must
 * register them before events can arrive.
 */
#include "native/NativeSdk.h"

#include "appcore/HostSettings.h"
#include "platform/engine/Log.h"
#include "platform/jnibridge/NativeBridge.h"

namespace tw {
namespace {

// The method name is looked up at run time, so it must match the Java side exactly.
void host(const char* method, const std::string& arg) {
    NativeBridge::current().callStatic(HostSettings::current().hostActivityClass, method, arg);
}

}  // namespace

// The result has at least one element: an empty message yields one empty field, which lets callers
// read fields[0] without a test.
std::vector<std::string> splitFields(const std::string& message) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = message.find('|', start);
        fields.push_back(message.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

void CUMengSDK::CustomEvent(const std::string& str) { host("umCustomEvent", str); }
void CUMengSDK::CustomEvent2(const std::string& str) { host("umCustomEvent2", str); }
void CUMengSDK::StartLevel(const std::string& str) { host("umStartLevel", str); }
void CUMengSDK::FinishLevel(const std::string& str) { host("umFinishLevel", str); }
void CUMengSDK::FailLevel(const std::string& str) { host("umFailLevel", str); }
void CAppFlyerSDK::CustomEvent(const std::string& str) { host("afCustomEvent", str); }
void CAppFlyerSDK::StartLevel(const std::string& str) { host("afStartLevel", str); }
void CAppFlyerSDK::FinishLevel(const std::string& str) { host("afFinishLevel", str); }
void CAppFlyerSDK::FailLevel(const std::string& str) { host("afFailLevel", str); }
void CFaceBookSDK::CustomEvent(const std::string& str) { host("fbCustomEvent", str); }

ScriptTable CAdTimingSDK::luaTable;
ScriptFunction CAdTimingSDK::luaFunc;

// The position argument is not passed on; the host gets "1" for any value.
void CAdTimingSDK::OpenAd(int) { host("showAd", "1"); }
void CAdTimingSDK::ShowInterstitialAd() { host("showInterstitialAd", "1"); }

// A second call replaces the earlier table and function.
void CAdTimingSDK::InitSDK(ScriptTable lt, ScriptFunction func) {
    luaTable = std::move(lt);
    luaFunc = std::move(func);
}

void CAdTimingSDK::ListenCallBack(const std::string& msgType, const std::string& param) {
    if (!luaFunc) return;  // an event before InitSDK is dropped
    luaFunc.call(luaTable, msgType, param);
}

ScriptTable CSDKManager::luaTable;

void CSDKManager::Init(ScriptTable lt) {
    luaTable = std::move(lt);
    Log::info("Pellum: SDKManagerInit....");
}

void CSDKManager::ListenCallBack(const std::string& param) {
    auto fields = splitFields(param);
    // The first field is the key of the function in the registered table.
    ScriptFunction fn = luaTable.function(fields[0]);
    if (!fn) {
        Log::error("Pellum: luaFunction(" + fields[0] + ") is null");
        return;
    }
    // A message with a key but no "|" ends here without a call. With "key|a|b" only "a" is passed
    // on.
    if (fields.size() < 2) return;
    fn.call(luaTable, fields[1]);
}

void sendAnalyticsEvent(const std::string& code) {
    CUMengSDK::CustomEvent(code);
    CFaceBookSDK::CustomEvent(code);
}

}  // namespace tw
