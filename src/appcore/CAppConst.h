#pragma once
// Build constants of the application. No code branches on the four build switches at run time.
namespace tw {

struct CAppConst {
    static constexpr int GameFrameRate = 60;
    static constexpr const char* AppName = "tidewell";
    static constexpr bool DebugMode = false;
    static constexpr bool UpdateMode = true;
    static constexpr bool LuaByteMode = false;
    static constexpr bool LuaBundleMode = false;
};

}  // namespace tw
