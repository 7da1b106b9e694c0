#pragma once
// The wrappers over the Android side's analytics and ad services. Each operation calls one static
// method of the host activity class with one string; event strings pass through unchanged.
// CAdTimingSDK and CSDKManager also receive messages from the Android side: "|"-separated fields
// routed to the function or table the scripts registered; with nothing registered they are dropped.
#include <string>
#include <vector>

#include "platform/engine/SceneComponent.h"
#include "platform/binding/ScriptFunction.h"

namespace tw {

// Splits at every "|"; empty fields count ("a||" has three fields).
std::vector<std::string> splitFields(const std::string& message);

struct CUMengSDK {
    static void CustomEvent(const std::string& str);
    static void CustomEvent2(const std::string& str);
    static void StartLevel(const std::string& str);
    static void FinishLevel(const std::string& str);
    static void FailLevel(const std::string& str);
};

struct CAppFlyerSDK {
    static void CustomEvent(const std::string& str);
    static void StartLevel(const std::string& str);
    static void FinishLevel(const std::string& str);
    static void FailLevel(const std::string& str);
};

struct CFaceBookSDK {
    static void CustomEvent(const std::string& str);
};

struct CAdTimingSDK {
    static ScriptTable luaTable;
    static ScriptFunction luaFunc;
    static void OpenAd(int pos);
    static void ShowInterstitialAd();
    static void InitSDK(ScriptTable lt, ScriptFunction func);
    static void ListenCallBack(const std::string& msgType, const std::string& param);
};

// Receives keyed callbacks from the Android side. The scripts register the table with
// CSDKManager.Init(table) or by assigning CSDKManager.luaTable; ListenCallBack is for the Android side.
class CSDKManager : public SceneComponent {
public:
    static ScriptTable luaTable;
    static void Init(ScriptTable lt);
    void ListenCallBack(const std::string& param);
};

// The hot update's analytics: the same event code to both services.
void sendAnalyticsEvent(const std::string& code);

}  // namespace tw
