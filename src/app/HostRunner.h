#pragma once
// HostRunner: the desktop host's `run` command. It sets up the engine's application facts from the
// options, fills an empty writable storage from the package, activates the root object with CApp,
// and drives frames until the frame limit, a quit request, SIGINT or SIGTERM; then it delivers the
// application-quit notification. Returns the process exit status: 0 after a normal quit, 1 when
// start-up failed.
#include <optional>
#include <string>

#include "platform/engine/EngineServices.h"

namespace tw {

struct RunOptions {
    std::string dataDir;
    std::string persistentDir;
    PlatformId platform = PlatformId::WindowsEditor;
    std::optional<long> frames;
    std::optional<double> fixedDt;
    bool uncapped = false;
};

// Platform names on the command line: "android", "ios", "editor" (the engine's editor on Windows),
// "editor-macos" and "desktop" (any other platform). Throws std::invalid_argument for other names.
PlatformId parsePlatformName(const std::string& name);

int runHost(const RunOptions& options);

}  // namespace tw
