/*
 * Turns the raw command-line values into the options the host runs on. Texts are parsed, folders
 * made absolute, and a development run gets its source and script folders, all before runHost
 * starts. The log file is opened first, so that it also receives what the later steps log.
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/Commands.h"
#include "app/DevRun.h"
#include "platform/engine/Log.h"

namespace tw {
namespace {

// The path made absolute and normal, without a trailing slash.
std::string absoluteDir(const std::string& path) {
    std::error_code ec;
    // Normalising keeps a trailing slash, so /a/b/../c/ first becomes /a/c/ and then /a/c. The
    // loop stops at one character, which leaves the root "/" whole.
    std::string out = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace

std::pair<int, int> parseScreenSize(const std::string& text) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    // Exactly three conversions are wanted: "1280x720" gives 3, "1280" gives 1, and "1280x720p"
    // gives 4 because the last %c catches trailing text.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || (x != 'x' && x != 'X') || w < 1 || h < 1 || w > 16384 ||
        h > 16384)
        throw std::invalid_argument("--screen takes WxH, for example 1280x720, not " + text);
    return {w, h};
}

// A variable that is set but empty is treated like an unset one; the working directory is the last
// resort.
std::string defaultPersistentDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return ".";
}

int runCommand(RunCommandLine line) {
    return reportingErrors([&] {
        RunOptions& options = line.options;
        if (!line.logFile.empty()) Log::openFile(line.logFile);
        if (line.screen) options.screenSize = parseScreenSize(*line.screen);
        options.platform = parsePlatformName(line.platform);
        if (line.devSource) {
            // The trailing slash must be gone before parent_path is taken: /game/StreamingAssets
            // gives /game, whereas /game/StreamingAssets/ would give the folder itself.
            std::string source = absoluteDir(*line.devSource);
            options.devSourceDir = source;
            // settings.json is read beside the source folder, as it lies beside StreamingAssets.
            if (!line.dataGiven) options.dataDir = std::filesystem::path(source).parent_path().string();
            options.runtimeScriptDir = findRuntimeScripts(line.runtimeLuaDir);
        }
        options.dataDir = absoluteDir(options.dataDir);
        options.persistentDir = absoluteDir(options.persistentDir);
        return runHost(options);
    });
}

}  // namespace tw
