#pragma once
// DesktopNativeBridge: the Android side as a desktop run sees it. It knows the host activity class
// and the vibration utility class with the static methods the host calls, and records every call as
// one JSON line {"class":..., "method":..., "arg":...} to the info log and, when given, to a file.
// Calls of other classes or methods fail as they would on a device.
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/jnibridge/NativeBridge.h"

namespace tw {

class DesktopNativeBridge : public NativeBridge {
public:
    DesktopNativeBridge(std::string hostActivityClass, const std::string& logFile = "");
    void callStatic(const std::string& className, const std::string& method, const std::string& arg) override;
    std::string callStaticString(const std::string& className, const std::string& method, const std::string& arg) override;

private:
    void record(const std::string& className, const std::string& method, const std::string& arg);
    std::map<std::string, std::set<std::string>> voidMethods_;
    std::unique_ptr<std::ofstream> log_;
};

}  // namespace tw
