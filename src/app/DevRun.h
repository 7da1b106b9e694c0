#pragma once
// Development runs (`tidewell run --dev SOURCE_DIR`): the game runs straight from a package source
// folder, without extraction or update check, and changed scripts are reloaded while it runs.
//   - checkDevelopmentSource: the folder must hold lua/framework/luaMain.lua.
//   - findRuntimeScripts: the binding's runtime scripts, from the installation or the source tree.
//   - developmentScene: the start-up scene of a development run: AppObject active from the start.
//   - DevSession: watches SOURCE_DIR/lua and, between frames, reloads the scripts that changed (see
//     ScriptReloader for the rules), calls luaMain.onReload(luaMain, moduleName) when the game has
//     it, and logs what happened. It owns the watcher and the reloader.
#include <memory>
#include <optional>
#include <string>

#include "platform/engine/FileWatcher.h"
#include "platform/binding/ScriptReloader.h"

namespace tw {

// An error text when `sourceDir` cannot be run, nothing when it can.
std::optional<std::string> checkDevelopmentSource(const std::string& sourceDir);

// The first folder holding tidewell/runtime.lua among: the installation's share/tidewell/lua beside
// the running program's bin/, then `sourceTreeDir`. Empty when neither has it.
std::string findRuntimeScripts(const std::string& sourceTreeDir);

const std::string& developmentScene();

class DevSession {
public:
    explicit DevSession(std::string sourceDir, FileWatcher::Mode mode = FileWatcher::Mode::Automatic);
    // Between frames: reloads what changed since the last call. Never throws; everything is logged.
    void poll();

private:
    std::string scriptDir_;
    FileWatcher watcher_;
    std::unique_ptr<ScriptReloader> reloader_;
    ScriptState* state_ = nullptr;
};

}  // namespace tw
