// Script bindings of the application core: CApp, CAppConst and CFrameworkUtils.
#include "app/AppBinding.h"

#include "app/CApp.h"
#include "app/CAppConst.h"
#include "app/CFrameworkUtils.h"
#include "platform/script/ClassBinder.h"

namespace tw {

void bindAppClasses() {
    defineClass<CApp>("CApp")
        .base<SceneComponent>()
        .component()
        .staticProperty("Inst", &CApp::Inst)
        .field("isInitFramework", &CApp::isInitFramework)
        .method("Init", &CApp::Init)
        .method("GetServerTime", &CApp::GetServerTime)
        .method("DowloadGlobalCfg", &CApp::DowloadGlobalCfg)
        .method("AndroidCallLua", &CApp::AndroidCallLua);

    defineClass<CAppConst>("CAppConst")
        .staticProperty("GameFrameRate", [] { return CAppConst::GameFrameRate; })
        .staticProperty("AppName", [] { return std::string(CAppConst::AppName); })
        .staticProperty("DebugMode", [] { return CAppConst::DebugMode; })
        .staticProperty("UpdateMode", [] { return CAppConst::UpdateMode; })
        .staticProperty("LuaByteMode", [] { return CAppConst::LuaByteMode; })
        .staticProperty("LuaBundleMode", [] { return CAppConst::LuaBundleMode; });

    defineClass<CFrameworkUtils>("CFrameworkUtils")
        .constructor<>()
        .staticMethod("ExternalResPath", &CFrameworkUtils::ExternalResPath)
        .staticMethod("AppContentPath", &CFrameworkUtils::AppContentPath)
        .staticProperty("LuaPath", [] { return CFrameworkUtils::LuaPath(); })
        .staticMethod("GetPlatform", &CFrameworkUtils::GetPlatform)
        .staticMethod("GetLocalVersion", &CFrameworkUtils::GetLocalVersion)
        .staticMethod("Md5file", &CFrameworkUtils::Md5file)
        .staticMethod("LenOfFile", &CFrameworkUtils::LenOfFile)
        .staticMethod("Md5", &CFrameworkUtils::Md5)
        .staticMethod("HashToMD5Hex", &CFrameworkUtils::HashToMD5Hex);
}

}  // namespace tw
