#pragma once
// CGameUtils: script-facing helpers. Here: the generic calls of static Java methods on the Android
// side (one string argument) and device vibration.
#include <string>

namespace tw {

struct CGameUtils {
    static void CallNativeFunction(const std::string& className, const std::string& funcName, const std::string& param);
    static std::string CallNativeFunction2(const std::string& className, const std::string& funcName, const std::string& param);
    static void NativeShake(int t);
};

}  // namespace tw
