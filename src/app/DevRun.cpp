/*
 * Supports running the game from its source folder: checks the folder, locates the runtime
 * scripts, supplies the first scene and reloads edited scripts. The host calls DevSession::poll
 * once per frame before the engine steps, so code is replaced between script updates. The session
 * follows whichever script state CLuaManager currently holds.
 */
#include "app/DevRun.h"

#include <filesystem>

#include "platform/engine/Log.h"
#include "script/CLuaManager.h"

namespace tw {
namespace fs = std::filesystem;

std::optional<std::string> checkDevelopmentSource(const std::string& sourceDir) {
    // With an error_code the filesystem calls return false instead of throwing, so an unreadable
    // path also ends in one of the texts below.
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) return "development run: " + sourceDir + " is not a folder";
    if (!fs::is_regular_file(sourceDir + "/lua/" + CLuaManager::EntryScript, ec))
        return "development run: " + sourceDir + " has no lua/" + CLuaManager::EntryScript +
               " (give the package source folder, the one `tidewell pack` takes)";
    return std::nullopt;
}

std::string findRuntimeScripts(const std::string& sourceTreeDir) {
    std::vector<std::string> candidates;
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Two parents up from the program, then down: /opt/tw/bin/tidewell gives
    // /opt/tw/share/tidewell/lua. It is listed first, so an installation wins over the source
    // tree; if the link cannot be read, only the source tree is tried.
    if (!ec) candidates.push_back((self.parent_path().parent_path() / "share/tidewell/lua").string());
    if (!sourceTreeDir.empty()) candidates.push_back(sourceTreeDir);
    for (const auto& dir : candidates)
        if (fs::is_regular_file(dir + "/tidewell/runtime.lua", ec)) return fs::path(dir).lexically_normal().string();
    return {};
}

const std::string& developmentScene() {
    static const std::string scene = R"({"objects": [
  {"name": "EventSystem", "components": [{"type": "EventSystem"}]},
  {"name": "AppObject", "id": "app", "components": [{"type": "CApp"}, {"type": "CSDKManager"}]}
]})";
    return scene;
}

// watcher_ is built from scriptDir_, which works because scriptDir_ is declared first in the
// class.
DevSession::DevSession(std::string sourceDir, FileWatcher::Mode mode)
    : scriptDir_(std::move(sourceDir) + "/lua"), watcher_(scriptDir_, mode) {}

void DevSession::poll() {
    ScriptState* state = CLuaManager::Inst().GetLuaState();
    // Before the scripts start there is nothing to reload, and the watcher is not polled either.
    if (!state) return;
    try {
        // The reloader is tied to one script state, so a different state gets a new one. state_ is
        // assigned after the construction: if that throws, the next poll tries again.
        if (state != state_) {
            reloader_ = std::make_unique<ScriptReloader>(*state, scriptDir_, CLuaManager::EntryScript);
            state_ = state;
        }
        for (const std::string& file : watcher_.poll()) {
            if (fs::path(file).extension() != ".lua") continue;
            auto result = reloader_->reload(file);
            switch (result.outcome) {
                case ScriptReloader::Outcome::Unchanged: break;
                case ScriptReloader::Outcome::NotLoaded:
                    Log::info("script " + file + " changed; " + result.module + " is not loaded yet, require will read it");
                    break;
                case ScriptReloader::Outcome::Deleted:
                    Log::info("script " + file + " was deleted; the loaded " + result.module + " goes on running");
                    break;
                case ScriptReloader::Outcome::Failed:
                    Log::error("reload of " + result.module + " (" + file + ") failed, the old code goes on running: " + result.message);
                    break;
                case ScriptReloader::Outcome::Reloaded: {
                    Log::info("reloaded " + result.module + " (" + file + "): " + std::to_string(result.replacedFunctions) +
                              " functions replaced");
                    // Caught here, an error in the game's onReload is logged under its own name
                    // and the remaining changed files are still handled.
                    try {
                        CLuaManager::Inst().luaMainTable.callMethod("onReload", result.module);
                    } catch (const std::exception& e) {
                        Log::error(std::string("luaMain.onReload: ") + e.what());
                    }
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        Log::error(std::string("script reload: ") + e.what());
    }
}

}  // namespace tw
