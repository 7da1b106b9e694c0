// Script bindings of the application core: CApp, CAppConst and CFrameworkUtils.
#include "app/AppBinding.h"

#include "app/CApp.h"
#include "appcore/CAppConst.h"
#include "appcore/CFrameworkUtils.h"
#include "platform/binding/ClassBinder.h"

namespace tw {

// Describes three classes to the script binding layer: the application entry, the build constants,
// and the path and digest helpers. Each chain ties a script-visible name to a C++ member, so
// scripts depend on the strings and not on the C++ names. registerExposedClasses runs it once per
// process, before CLuaManager::InitStart exports what is registered.
void bindAppClasses() {
    // component() lets scene files name the type, as the development scene does for AppObject.
    // Inst is a property that gives nullptr until Start sets it. Scripts must use the string
    // DowloadGlobalCfg, though the C++ member is spelled DownloadGlobalCfg.
    defineClass<CApp>("CApp")
        .base<SceneComponent>()
        .component()
        .staticProperty("Inst", &CApp::Inst)
        .field("isInitFramework", &CApp::isInitFramework)
        .method("Init", &CApp::Init, doc("", {"str"}))
        .method("GetServerTime", &CApp::GetServerTime,
                doc("POSTs jsonData to url and hands the answer to luaFunc.", {"url", "jsonData", "headers", "luaFunc"}))
        .method("DowloadGlobalCfg", &CApp::DownloadGlobalCfg,
                doc("POSTs jsonData to url and hands the answer to luaFunc.", {"url", "jsonData", "headers", "luaFunc"}))
        .method("AndroidCallLua", &CApp::AndroidCallLua, doc("A message from the Android side, for the scripts.", {"param"}))
        .describe("The application entry: starts the framework and runs the main loop.");

    // Each constant is read through a lambda with no setter beside it; AppName becomes a
    // std::string on the way out.
    defineClass<CAppConst>("CAppConst")
        .staticProperty("GameFrameRate", [] { return CAppConst::GameFrameRate; })
        .staticProperty("AppName", [] { return std::string(CAppConst::AppName); })
        .staticProperty("DebugMode", [] { return CAppConst::DebugMode; })
        .staticProperty("UpdateMode", [] { return CAppConst::UpdateMode; })
        .staticProperty("LuaByteMode", [] { return CAppConst::LuaByteMode; })
        .staticProperty("LuaBundleMode", [] { return CAppConst::LuaBundleMode; })
        .describe("The build constants.");

    // LuaPath is a property, so scripts read it without a call, while the other paths are
    // functions.
    defineClass<CFrameworkUtils>("CFrameworkUtils")
        .constructor<>()
        .staticMethod("ExternalResPath", &CFrameworkUtils::ExternalResPath, doc("The writable root of the game's files.", {"isDebug"}))
        .staticMethod("AppContentPath", &CFrameworkUtils::AppContentPath)
        .staticProperty("LuaPath", [] { return CFrameworkUtils::LuaPath(); })
        .staticMethod("GetPlatform", &CFrameworkUtils::GetPlatform)
        .staticMethod("GetLocalVersion", &CFrameworkUtils::GetLocalVersion)
        .staticMethod("Md5file", &CFrameworkUtils::Md5file, doc("The MD5 digest of a file, in hex.", {"file"}))
        .staticMethod("LenOfFile", &CFrameworkUtils::LenOfFile, doc("A file's size in bytes.", {"file"}))
        .staticMethod("Md5", &CFrameworkUtils::Md5, doc("The MD5 digest of a text, in hex.", {"source"}))
        .staticMethod("HashToMD5Hex", &CFrameworkUtils::HashToMD5Hex, doc("The MD5 digest of a text, in hex.", {"sourceStr"}))
        .describe("Storage paths, the platform and file digests.");
}

}  // namespace tw
