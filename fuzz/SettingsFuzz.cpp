// Fuzzes the settings file: "settings.json" read from the input over the defaults. The file gives
// settings or a std::runtime_error naming it; a setting it gives is the string it holds.
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "appcore/HostSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tw::fuzz::scratch().write("settings.json", tw::fuzz::asText(data, size));
    tw::HostSettings s;
    try {
        s = tw::HostSettings::fromFile(path);
    } catch (const std::runtime_error& e) {
        if (std::string(e.what()).find(path) == std::string::npos) {
            std::fprintf(stderr, "settings fuzz: an error that does not name the file: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    auto doc = nlohmann::json::parse(tw::fuzz::asText(data, size), nullptr, false);
    const tw::HostSettings defaults;
    auto expect = [&](const char* key, const std::string& got, const std::string& fallback) {
        const std::string want = doc.contains(key) ? doc[key].get<std::string>() : fallback;
        if (got != want) {
            std::fprintf(stderr, "settings fuzz: %s is not the file's value\n", key);
            std::abort();
        }
    };
    expect("hostActivityClass", s.hostActivityClass, defaults.hostActivityClass);
    expect("updateControlUrl", s.updateControlUrl, defaults.updateControlUrl);
    expect("downloadPageUrl", s.downloadPageUrl, defaults.downloadPageUrl);
    expect("appVersion", s.appVersion, defaults.appVersion);
    return 0;
}
