/*
 * Holds the bridge in use and implements the desktop one that fills in when none is installed. A
 * desktop call is checked against a table of classes and their void methods, built in the
 * constructor, and is recorded only when both names are found. Calls that want a string back end
 * in NativeCallError whatever they name.
 */
#include "platform/jnibridge/NativeBridge.h"

#include "platform/engine/Json.h"

#include "platform/engine/Log.h"
#include "platform/jnibridge/DesktopNativeBridge.h"

namespace tw {
namespace {

std::unique_ptr<NativeBridge>& installed() {
    static std::unique_ptr<NativeBridge> bridge;
    return bridge;
}

}  // namespace

NativeBridge& NativeBridge::current() {
    auto& b = installed();
    // Made on first use, so an install() before the first call avoids building the desktop bridge.
    if (!b) b = std::make_unique<DesktopNativeBridge>("com.example.tidewell.HostActivity");
    return *b;
}

// Destroys the bridge held before, so a reference from current() must not be kept across this
// call.
void NativeBridge::install(std::unique_ptr<NativeBridge> bridge) { installed() = std::move(bridge); }

DesktopNativeBridge::DesktopNativeBridge(std::string hostActivityClass, const std::string& logFile) {
    voidMethods_[hostActivityClass] = {"umCustomEvent", "umCustomEvent2", "umStartLevel", "umFinishLevel", "umFailLevel",
                                       "afCustomEvent", "afStartLevel",   "afFinishLevel", "afFailLevel",  "fbCustomEvent",
                                       "showAd",        "showInterstitialAd"};
    voidMethods_[VibrationClass] = {"SetVibrator"};
    if (!logFile.empty()) {
        // Append mode keeps the records of earlier runs.
        log_ = std::make_unique<std::ofstream>(logFile, std::ios::app);
        if (!*log_) throw std::runtime_error("cannot open native call log " + logFile);
    }
}

void DesktopNativeBridge::record(const std::string& className, const std::string& method, const std::string& arg) {
    // dump() throws on text that is not valid UTF-8, before anything is logged.
    std::string line = nlohmann::json{{"class", className}, {"method", method}, {"arg", arg}}.dump();
    Log::info(line);
    if (log_) {
        *log_ << line << '\n';
        // Flushed per call, so another process can follow the file while the program runs.
        log_->flush();
    }
}

void DesktopNativeBridge::callStatic(const std::string& className, const std::string& method, const std::string& arg) {
    auto cls = voidMethods_.find(className);
    if (cls == voidMethods_.end()) throw NativeCallError("java.lang.ClassNotFoundException: " + className);
    if (!cls->second.count(method))
        throw NativeCallError("java.lang.NoSuchMethodError: static void " + className + "." + method + "(java.lang.String)");
    record(className, method, arg);
}

std::string DesktopNativeBridge::callStaticString(const std::string& className, const std::string& method,
                                                  const std::string& arg) {
    // The class is checked first, so an unknown class and an unknown method give different errors,
    // as in callStatic.
    if (!voidMethods_.count(className)) throw NativeCallError("java.lang.ClassNotFoundException: " + className);
    // The known classes have no String-returning methods.
    throw NativeCallError("java.lang.NoSuchMethodError: static java.lang.String " + className + "." + method +
                          "(java.lang.String), called with " + arg);
}

}  // namespace tw
