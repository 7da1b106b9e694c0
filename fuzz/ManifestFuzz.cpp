// Fuzzes the update check's inputs: the local "version.txt" and "files.txt", the server's
// "update_control.txt" and "files.txt", given as one input of four parts between "--" lines. The
// manifest functions are checked on their own (lines split and join back, a name deemed safe has no
// way out of the storage, a parsed server line has its fields); then the hot update controller runs
// its real check over those files, with the control file, the manifest and the files it names (each
// holding its own name) served from a scratch folder through file URLs, for a bounded number of frames: every outcome is a state, a log or an error.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "FuzzSupport.h"

#include "appcore/CFrameworkUtils.h"
#include "appcore/HostSettings.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Log.h"
#include "platform/jnibridge/DesktopNativeBridge.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "manifest fuzz: %s\n", what.c_str());
    std::abort();
}

void checkSafeName(const std::string& name) {
    if (!isSafeStorageName(name)) return;
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        fail("a name deemed safe is empty, absolute or holds a backslash: " + name);
    for (const auto& part : std::filesystem::path(name))
        if (part == ".." || part == "." || part.empty()) fail("a name deemed safe has a step out: " + name);
}

void checkManifestFunctions(const std::string& localManifest, const std::string& serverManifest) {
    auto lines = splitLines(serverManifest);
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    if (joined != serverManifest) fail("split lines do not join back into the text");
    for (const auto& line : lines) {
        checkSafeName(manifestName(line));
        if (line.find('|') == std::string::npos) continue;
        try {
            ManifestEntry e = parseServerLine(line);
            if (e.name.find('|') != std::string::npos || e.md5.find('|') != std::string::npos) fail("a parsed field holds a separator");
            checkSafeName(e.name);
            if (!sameDigest(e.md5, e.md5)) fail("a digest differs from itself");
        } catch (const std::runtime_error&) {
        }
    }
    std::vector<std::string> twice;
    auto local = readLocalManifest(localManifest, twice);
    for (const auto& [name, md5] : local)
        if (name.find('\n') != std::string::npos || md5.find('|') != std::string::npos) fail("a local entry spans fields");
    for (const auto& name : twice)
        if (local.count(name)) fail("a name given twice keeps a digest: " + name);
    if (twice.empty() != !nameListedTwice(localManifest)) fail("the two readings of a name given twice disagree");
}

// Runs of many digits reach the version arithmetic and the summed download size, whose range
// checks are tested on their own; the check below keeps to numbers those sums hold.
void runCheck(const std::vector<std::string>& parts) {
    const auto& dir = fuzz::scratch();
    std::filesystem::remove_all(dir.path());
    const std::string server = dir.str() + "/server";
    const std::string persistent = dir.str() + "/persistent";
    std::filesystem::create_directories(server);
    std::filesystem::create_directories(persistent);

    // The control file as written, but its resource URL (third line on Android) is the scratch folder.
    std::vector<std::string> control = splitLines(parts[1]);
    if (control.size() > 2) control[2] = "file://" + server;
    std::string controlText;
    for (std::size_t i = 0; i < control.size(); ++i) controlText += (i ? "\n" : "") + control[i];
    dir.write("server/update_control.txt", controlText);
    dir.write("server/files.txt", parts[3]);
    // The server holds each file the manifest names (up to 16), its content being its name.
    int served = 0;
    for (const auto& line : splitLines(parts[3])) {
        const std::string name = manifestName(line);
        if (served < 16 && isSafeStorageName(name) && name.size() < 128 && !std::filesystem::exists(server + "/" + name)) {
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(server + "/" + name).parent_path(), ec);
            std::ofstream(server + "/" + name, std::ios::binary) << name;
            ++served;
        }
    }

    Engine engine;
    engine.application.platform = PlatformId::Android;
    engine.application.persistentDataPath = persistent;
    engine.application.dataPath = dir.str() + "/data";
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    std::filesystem::create_directories(root + "lua");
    std::ofstream(root + "version.txt", std::ios::binary) << parts[0];
    std::ofstream(root + "files.txt", std::ios::binary) << parts[2];
    std::ofstream(persistent + "/tidewell-prefs.json") << "{\"shouldCopyPersistent\": \"" << engine.application.version << "\"}";

    HostSettings settings;
    settings.updateControlUrl = "file://" + server + "/update_control.txt";
    settings.downloadPageUrl = "https://example.invalid/download";
    HostSettings::install(settings);
    auto& manager = engine.createObject("HotUpdate").addComponent<CHotUpdateManager>();
    for (int frame = 0; frame < 40 && manager.curState != HotUpdateState::HUS_Finished; ++frame) engine.step(0.0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setStderrEnabled(false);
    NativeBridge::install(std::make_unique<DesktopNativeBridge>(HostSettings::current().hostActivityClass));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(fuzz::asText(data, size));
    auto parts = fuzz::splitParts(input, "--", 4);
    checkManifestFunctions(parts[2], parts[3]);
    // A "%" could spell a step out of the scratch folder in a file URL; such names are checked above.
    if (parts[3].find('%') != std::string::npos) return 0;
    runCheck(parts);
    return 0;
}
