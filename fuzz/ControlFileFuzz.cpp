// Fuzzes the update server's control file "update_control.txt" as the version check reads it: the
// hot update controller resolves it for Android and for iOS, which gives the server version and
// the resource URL or a std::runtime_error; the version then parses or raises
// std::invalid_argument naming it, and the manifest URL is the resource URL + "/files.txt".
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "FuzzSupport.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "control file fuzz: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setStderrEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string info(fuzz::asText(data, size));
    Engine engine;
    CHotUpdateManager& manager = engine.createObject("HotUpdate").addComponent<CHotUpdateManager>();
    for (PlatformId platform : {PlatformId::Android, PlatformId::IOS}) {
        engine.application.platform = platform;
        manager.serverVersionCode.clear();
        manager.hotResUrl.clear();
        manager.hotResVersionUrl.clear();
        try {
            manager.ResolveServerInfo(info);
        } catch (const std::runtime_error& e) {
            if (!*e.what()) fail("an error without a message");
            continue;
        }
        if (info.empty()) continue;
        const auto lines = splitLines(info);
        const std::size_t versionLine = platform == PlatformId::IOS ? 1 : 0;
        if (manager.serverVersionCode != lines.at(versionLine)) fail("the version is not its line");
        if (manager.hotResUrl.find('\r') != std::string::npos || manager.hotResUrl.find('\n') != std::string::npos)
            fail("the resource URL holds a line break");
        if (manager.hotResVersionUrl != manager.hotResUrl + "/files.txt") fail("the manifest URL is not under the resource URL");
        try {
            VersionNumbers v = versionNumbers(manager.serverVersionCode);
            if (v.n < 0 || v.d < 0 || v.d > MaxVersionNumber) fail("a version number out of range");
        } catch (const std::invalid_argument& e) {
            if (!*e.what()) fail("a version error without a message");
        }
    }
    return 0;
}
