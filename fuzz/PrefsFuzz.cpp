// Fuzzes the preferences file: a store opened over the input never fails (an unreadable file is an
// empty store); a value written then survives reopening, together with every value read before.
#include <cstdio>
#include <cstdlib>
#include <map>

#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "platform/engine/Log.h"
#include "platform/engine/PrefsStore.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tw::Log::setStderrEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = tw::fuzz::scratch().write("prefs.json", tw::fuzz::asText(data, size));
    std::map<std::string, std::string> seen;
    {
        tw::PrefsStore prefs(path);
        auto doc = nlohmann::json::parse(tw::fuzz::asText(data, size), nullptr, false);
        if (!doc.is_discarded() && doc.is_object())
            for (const auto& [key, value] : doc.items())
                if (value.is_string()) {
                    if (!prefs.HasKey(key) || prefs.GetString(key) != value.get<std::string>()) {
                        std::fprintf(stderr, "prefs fuzz: a stored string was not read\n");
                        std::abort();
                    }
                    seen[key] = value.get<std::string>();
                }
        prefs.SetString("shouldCopyPersistent", "1.0.0");
        seen["shouldCopyPersistent"] = "1.0.0";
    }
    tw::PrefsStore again(path);
    for (const auto& [key, value] : seen)
        if (again.GetString(key, "\x01missing") != value) {
            std::fprintf(stderr, "prefs fuzz: a value did not survive a write and a reopen\n");
            std::abort();
        }
    return 0;
}
