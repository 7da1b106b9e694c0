#pragma once
// NativeBridge: the one way out to the Android side: a synchronous call of a static Java method,
// named by class and method, with exactly one string argument and no result or a string result.
// A class or method that does not exist, or an exception on the Java side, is NativeCallError.
// The running host installs one bridge: JNI on a device, a desktop stand-in elsewhere.
#include <memory>
#include <stdexcept>
#include <string>

namespace tw {

struct NativeCallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class NativeBridge {
public:
    // The Android utility class that holds the vibration method.
    static constexpr const char* VibrationClass = "com.example.zorvandroidutils.ZorvAndroidUtils";

    virtual ~NativeBridge() = default;
    virtual void callStatic(const std::string& className, const std::string& method, const std::string& arg) = 0;
    virtual std::string callStaticString(const std::string& className, const std::string& method, const std::string& arg) = 0;

    // The installed bridge; a desktop stand-in with no log file until one is installed.
    static NativeBridge& current();
    static void install(std::unique_ptr<NativeBridge> bridge);
};

}  // namespace tw
