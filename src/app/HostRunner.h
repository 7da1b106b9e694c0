#pragma once
// HostRunner: the desktop host's `run` command. It sets up the engine's application facts and the
// settings from the options, loads the start-up scene (the hot update controller in front of the
// inactive AppObject with CApp), and drives frames until the frame limit, a quit request, SIGINT or
// SIGTERM; then it delivers the application-quit notification. Returns the process exit status:
// 0 after a normal quit, 1 when start-up failed. A development run loads a start-up scene without the
// hot update and reloads changed scripts between frames; a normal run whose extracted copy is older
// than its package logs how to refresh it. With a profile file, every frame is profiled.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/engine/EngineServices.h"

namespace tw {

struct RunOptions {
    std::string dataDir;
    std::string persistentDir;
    PlatformId platform = PlatformId::WindowsEditor;
    std::optional<long> frames;
    std::optional<double> fixedDt;
    bool uncapped = false;
    std::optional<std::string> updateUrl;
    std::optional<std::string> hostActivityClass;
    std::string nativeLog;
    // A development run from this package source folder (see DevRun.h), with the binding's runtime
    // scripts from runtimeScriptDir.
    std::optional<std::string> devSourceDir;
    std::string runtimeScriptDir;
    // Per-frame profile written here (.csv or .json); profileLua adds the hottest Lua functions.
    std::string profileFile;
    bool profileLua = false;
    // Draw every frame off-screen (no display needed); with framesOutDir, every framesOutEvery-th
    // frame, starting with the first, is saved there as frame-NNNNNN.png (NNNNNN the frame number).
    bool headless = false;
    std::string framesOutDir;
    long framesOutEvery = 1;
    // The screen size in pixels; the engine's default when absent.
    std::optional<std::pair<int, int>> screenSize;
    // Seeds the engine's random generator (effects, particles, shakes), so that a run with fixed
    // frame times draws the same frames every time; absent, it is seeded from the clock.
    std::optional<std::uint64_t> seed;
};

// Platform names on the command line: "android", "ios", "editor" (the engine's editor on Windows),
// "editor-macos" and "desktop" (any other platform). Throws std::invalid_argument for other names.
PlatformId parsePlatformName(const std::string& name);

int runHost(const RunOptions& options);

}  // namespace tw
