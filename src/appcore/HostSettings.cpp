/*
 * Loads the host's settings from a JSON file over built-in defaults and keeps the one installed
 * set that the program reads. fromFile only returns a value, so a caller can still override fields
 * before passing it to install. Each value is checked while loading, so a bad one stops the load
 * instead of surfacing at its first use.
 */
#include "appcore/HostSettings.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/engine/Json.h"

#include "appcore/UpdateSignature.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace {

// Built on first use, so current() gives the defaults when nothing has been installed yet.
HostSettings& installed() {
    static HostSettings settings;
    return settings;
}

}  // namespace

HostSettings HostSettings::fromFile(const std::string& path) {
    HostSettings s;
    std::optional<std::string> text = readFileIfPresent(path);
    if (!text) return s;
    // The false argument turns parse exceptions off: malformed text comes back as a discarded
    // value, which the next check reports with the file's path.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) throw std::runtime_error("settings file " + path + " is not a JSON object");
    // An absent key keeps the default, but a present empty string replaces it.
    auto read = [&](const char* key, std::string& into) {
        if (!doc.contains(key)) return;
        if (!doc[key].is_string()) throw std::runtime_error(std::string("settings file ") + path + ": " + key + " must be a string");
        into = doc[key].get<std::string>();
    };
    read("hostActivityClass", s.hostActivityClass);
    read("updateControlUrl", s.updateControlUrl);
    read("downloadPageUrl", s.downloadPageUrl);
    read("appVersion", s.appVersion);
    read("updatePublicKey", s.updatePublicKey);
    read("defaultFont", s.defaultFont);
    if (doc.contains("maxFrameBytes")) {
        const auto& v = doc["maxFrameBytes"];
        constexpr std::uint64_t largest = 0x1FFFFFFF;  // the largest length the frame prefix holds
        // The type test comes first, so -1 and 1.5 are refused before get could convert them.
        if (!v.is_number_unsigned() || v.get<std::uint64_t>() < 1 || v.get<std::uint64_t>() > largest)
            throw std::runtime_error("settings file " + path + ": maxFrameBytes must be a whole number from 1 to " + std::to_string(largest));
        s.maxFrameBytes = static_cast<std::size_t>(v.get<std::uint64_t>());
    }
    if (doc.contains("antiAliasing")) {
        const auto& v = doc["antiAliasing"];
        if (!v.is_number_unsigned() || (v != 0 && v != 2 && v != 4 && v != 8))
            throw std::runtime_error("settings file " + path + ": antiAliasing must be 0, 2, 4 or 8");
        s.antiAliasing = v.get<int>();
    }
    if (!s.updatePublicKey.empty()) {
        try {
            // The parsed key is dropped; the call is here only for the exception it throws on a
            // bad key.
            UpdatePublicKey::fromBase64(s.updatePublicKey);
        } catch (const std::exception& e) {
            throw std::runtime_error("settings file " + path + ": " + e.what());
        }
    }
    return s;
}

const HostSettings& HostSettings::current() { return installed(); }
// Assigns into the same object, so references obtained earlier from current() see the new values.
void HostSettings::install(HostSettings settings) { installed() = std::move(settings); }

}  // namespace tw
