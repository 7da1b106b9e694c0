#pragma once
// A game's script directory for tests: the binding's runtime scripts and an entry script under
// PERSISTENT/tidewell/lua, the script directory of a persistent data directory.
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace tw::test {

inline void installGame(const TempDir& persistent, const std::string& entry) {
    std::filesystem::create_directories(persistent.path() / "tidewell/lua");
    std::filesystem::copy(TIDEWELL_RUNTIME_LUA_DIR, persistent.path() / "tidewell/lua",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    persistent.write("tidewell/lua/framework/luaMain.lua", entry);
}

}  // namespace tw::test
