#pragma once
// ScriptState: one Lua interpreter with the script binding. Making it opens the standard libraries,
// routes print to the info log, gives the runtime scripts tidewell.pcall and tidewell.logError, and
// installs the binding's base (object userdata, IsDestroyed, the reflection facility). The owner adds search paths, exports the registered host classes, then
// start()s it, which runs the binding's runtime scripts found through the search path.
// Main thread only. References (ScriptRef and friends) outliving the state become inert.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/binding/ScriptFunction.h"
#include "platform/binding/ScriptObjects.h"

namespace tw {

class ScriptState {
public:
    // The runtime script that start() requires; it creates the frame event tables.
    static constexpr const char* RuntimeModule = "tidewell.runtime";

    ScriptState();
    ~ScriptState();
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    static ScriptState& from(lua_State* L);
    lua_State* L() const { return L_; }
    const std::shared_ptr<StateLife>& life() const { return life_; }

    // Adds an absolute directory to the search path of require and doFile; a present one changes nothing.
    void addSearchPath(const std::string& dir);
    const std::vector<std::string>& searchPath() const { return searchDirs_; }
    // Creates the global class tables and enum tables of every exported host type registered so far.
    void exportTypes();
    // Opens a C module (`open` is its luaopen_ function) and stores it among the loaded modules under
    // `name`, so require finds it without any file.
    void preloadModule(const char* name, lua_CFunction open);
    // Runs the binding's runtime scripts. Throws ScriptError when they are missing or fail.
    void start();
    bool started() const { return started_; }

    // Runs the file `name` (relative, such as "framework/luaMain.lua") found through the search path.
    // Throws ScriptError naming the file when it is not found, does not compile or raises.
    void doFile(const std::string& name);
    void doString(std::string_view code, const std::string& chunkName = "=chunk");

    // Pushes the value at a dotted global path ("a.b.c"), each step indexed as Lua's own indexing does
    // (__index included, a metamethod's error raised as ScriptError); nil when any step is missing.
    void pushGlobal(std::string_view dottedName);
    // Calls the function `field` of the table at the dotted global path `table` with `args`, dropping
    // its results; returns false, calling nothing, when there is no such function.
    template <class... Args>
    bool callField(std::string_view table, std::string_view field, Args&&... args) {
        binding::ProtectedCall call(*life_);
        if (!pushFunctionField(table, field)) return false;
        if constexpr (sizeof...(Args) + 4 > LUA_MINSTACK / 2) call.reserve(static_cast<int>(sizeof...(Args)));
        (Stack<std::decay_t<Args>>::push(L_, std::forward<Args>(args)), ...);
        call.runWith(static_cast<int>(sizeof...(Args)), 0);
        return true;
    }
    // Pushes the function `field` of the table at the dotted global path `table` (indexed as
    // pushGlobal does) and returns true; false, with something else pushed, when there is none.
    bool pushFunctionField(std::string_view table, std::string_view field);
    ScriptTable table(std::string_view dottedName);
    ScriptFunction function(std::string_view dottedName);
    // Runs a full garbage collection cycle (step 0) or `step` incremental steps.
    void collectGarbage(int step = 0);

private:
    // Given back after lua_close (members go after the destructor's body).
    binding::StateEntries entries_;
    lua_State* L_;
    std::shared_ptr<StateLife> life_;
    std::vector<std::string> searchDirs_;
    bool started_ = false;
};

}  // namespace tw
