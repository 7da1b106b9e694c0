#include "util/CGameUtils.h"

#include "platform/native/NativeBridge.h"

namespace tw {

void CGameUtils::CallNativeFunction(const std::string& className, const std::string& funcName, const std::string& param) {
    NativeBridge::current().callStatic(className, funcName, param);
}

std::string CGameUtils::CallNativeFunction2(const std::string& className, const std::string& funcName,
                                            const std::string& param) {
    return NativeBridge::current().callStaticString(className, funcName, param);
}

void CGameUtils::NativeShake(int t) {
    NativeBridge::current().callStatic(NativeBridge::VibrationClass, "SetVibrator", std::to_string(t));
}

}  // namespace tw
