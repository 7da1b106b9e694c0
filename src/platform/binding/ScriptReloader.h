#pragma once
// ScriptReloader: runs a changed script file again in a running ScriptState and puts its new code in
// place of the old, so that the game goes on with its state and its new functions.
//
// What a reload does (the file is found under the script directory; its module name is its path
// without ".lua", '/' as '.', a trailing ".init" dropped):
//   - Only files that are loaded take part: a module in package.loaded, or the entry script. Others
//     are noted and left for require to load.
//   - The file is compiled and run as require would run it. When it does not compile or raises, the
//     error and traceback are returned, the globals it changed are put back, and the old code runs on.
//   - The module's old table keeps its identity (package.loaded, and every holder of it, still see it).
//     The new table's fields are written into it: functions replace functions, data the script sets
//     replaces the old value, fields the script does not set (state made at run time) stay; tables
//     found in both are merged the same way, recursively, metatables included. Globals the file sets
//     are treated alike: a global table it makes again is merged into the old one, which stays.
//   - Module-level locals that the old and the new functions share by name are paired: tables are
//     merged (the old one stays), local functions are replaced; plain values (numbers, strings) take
//     the new text's values.
//   - Then every reference to a replaced function, and to a new table merged into an old one, is
//     swapped throughout the state: the registry (so ScriptFunctions and callbacks the host holds run
//     the new body), every reachable table (keys and values), function upvalues and environments,
//     userdata metatables and environments, and the stacks of suspended coroutines.
// The state must not be running Lua when reload() is called (call it between frames).
#include <cstddef>
#include <map>
#include <string>

#include "platform/binding/ScriptState.h"

namespace tw {

class ScriptReloader {
public:
    enum class Outcome { Reloaded, Unchanged, NotLoaded, Deleted, Failed };
    struct Result {
        Outcome outcome = Outcome::Unchanged;
        std::string module;   // the module name ("game.counter")
        std::string message;  // on failure, the script's error with its traceback
        int replacedFunctions = 0;
    };

    // `scriptDir` is the directory the state's scripts are read from; `entryScript` the relative path
    // of the entry script, which runs once at start-up without require. Reads every script's content
    // now, so that a later change of one is told from a touch.
    ScriptReloader(ScriptState& state, std::string scriptDir, std::string entryScript);

    // Reloads the file at `relativePath` (relative to the script directory) when its content changed
    // since it last ran. Script errors come back in the result; it throws only when the state is gone.
    Result reload(const std::string& relativePath);

    static std::string moduleName(const std::string& relativePath);

private:
    ScriptState& state_;
    std::string dir_;
    std::string entry_;
    std::map<std::string, std::size_t> contentHash_;
    ScriptFunction reloadFn_;
};

}  // namespace tw
