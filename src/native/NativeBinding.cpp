/*
 * Makes the native service wrappers callable from the scripts. Each class is registered under its
 * C++ name, and its static methods are bound directly, so a script call runs the same code as a
 * C++ call. The callback table of CSDKManager is exposed as a property over the shared static
 * member.
 */
#include "native/NativeBinding.h"

#include "native/NativeSdk.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

// The quoted names are what scripts look up, so renaming one breaks its callers without a compile
// error.
void bindNativeClasses() {
    defineClass<CUMengSDK>("CUMengSDK")
        .constructor<>()
        .staticMethod("CustomEvent", &CUMengSDK::CustomEvent)
        .staticMethod("CustomEvent2", &CUMengSDK::CustomEvent2)
        .staticMethod("StartLevel", &CUMengSDK::StartLevel)
        .staticMethod("FinishLevel", &CUMengSDK::FinishLevel)
        .staticMethod("FailLevel", &CUMengSDK::FailLevel);
    defineClass<CAppFlyerSDK>("CAppFlyerSDK")
        .constructor<>()
        .staticMethod("CustomEvent", &CAppFlyerSDK::CustomEvent)
        .staticMethod("StartLevel", &CAppFlyerSDK::StartLevel)
        .staticMethod("FinishLevel", &CAppFlyerSDK::FinishLevel)
        .staticMethod("FailLevel", &CAppFlyerSDK::FailLevel);
    defineClass<CFaceBookSDK>("CFaceBookSDK").constructor<>().staticMethod("CustomEvent", &CFaceBookSDK::CustomEvent);
    // ListenCallBack is bound here too, so a script can raise an ad event itself; CSDKManager's
    // counterpart is not bound.
    defineClass<CAdTimingSDK>("CAdTimingSDK")
        .constructor<>()
        .staticMethod("OpenAd", &CAdTimingSDK::OpenAd)
        .staticMethod("ShowInterstitialAd", &CAdTimingSDK::ShowInterstitialAd)
        .staticMethod("InitSDK", &CAdTimingSDK::InitSDK)
        .staticMethod("ListenCallBack", &CAdTimingSDK::ListenCallBack);
    // The scripts register the table of keyed callbacks: CSDKManager.Init(t), or CSDKManager.luaTable = t.
    defineClass<CSDKManager>("CSDKManager")
        .base<SceneComponent>()
        .component()
        .staticMethod("Init", &CSDKManager::Init)
        .staticProperty("luaTable", [] { return CSDKManager::luaTable; },
                        [](ScriptTable t) { CSDKManager::luaTable = std::move(t); });
}

}  // namespace tw
