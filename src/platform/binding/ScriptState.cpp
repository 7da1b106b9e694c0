/*
 * Creates a Lua interpreter, installs host functions in it and runs scripts there. The constructor
 * stores the object's address in the registry, where from() finds it again. addSearchPath() keeps
 * one list of directories for both require, through package.path, and doFile(), which walks the
 * list itself; the runtime script's directory must be added before start() requires it. start(),
 * doFile() and doString() open a ProtectedCall before pushing anything. Dotted names are resolved
 * by pushGlobal(), which leaves one value on the stack for its caller.
 */
#include "platform/binding/ScriptState.h"

#include <algorithm>
#include <filesystem>

#include "platform/engine/Log.h"

namespace tw {

namespace {

// Only the address matters: as a light userdata key it cannot collide with another registry key.
char stateKey;

int isDestroyed(lua_State* L) {
    ObjectBox* box = binding::toBox(L, 1);
    // A missing argument or nil counts as destroyed; a value that has no object box does not.
    lua_pushboolean(L, lua_isnoneornil(L, 1) || (box && box->destroyed()));
    return 1;
}

int printToLog(lua_State* L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    // Kept as an absolute index, since the loop piles its strings and tabs above it.
    int tostring = lua_gettop(L);
    for (int i = 1; i <= n; ++i) {
        if (i > 1) lua_pushliteral(L, "\t");
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
    }
    if (n == 0) lua_pushliteral(L, "");
    // Three arguments leave three strings and two tabs, 2 * 3 - 1 = 5 values to join; with no
    // arguments the single empty string stands in.
    lua_concat(L, n == 0 ? 1 : 2 * n - 1);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    Log::info(std::string_view(text ? text : "", text ? len : 0));
    return 0;
}
// tidewell.logError(text): a line in the error log.
int logError(lua_State* L) {
    size_t len = 0;
    const char* text = luaL_checklstring(L, 1, &len);
    Log::error(std::string_view(text, len));
    return 0;
}
}  // namespace

ScriptState::ScriptState() : L_(luaL_newstate()) {
    if (!L_) throw std::runtime_error("cannot create the Lua state");
    life_ = std::make_shared<StateLife>(StateLife{L_, true});
    luaL_openlibs(L_);
    // Coroutines share the registry, so from() works with their lua_State too.
    lua_pushlightuserdata(L_, &stateKey);
    lua_pushlightuserdata(L_, this);
    lua_rawset(L_, LUA_REGISTRYINDEX);
    entries_.install(L_);

    binding::installErrorHandling(L_, *life_);

    lua_register(L_, "print", printToLog);
    lua_register(L_, "IsDestroyed", isDestroyed);
    // The table must exist by this point, because setting a field on nil raises a Lua error.
    lua_getglobal(L_, "tidewell");
    lua_pushcfunction(L_, logError);
    lua_setfield(L_, -2, "logError");
    lua_pop(L_, 1);
    binding::installReflection(L_);
    // require looks only in the search path this state is given.
    lua_getglobal(L_, "package");
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "path");
    lua_pushstring(L_, "");
    lua_setfield(L_, -2, "cpath");
    lua_pop(L_, 1);
}

ScriptState::~ScriptState() {
    // Cleared before lua_close, so finalizers run by the close and references that outlive the
    // state already see it as dead.
    life_->alive = false;
    lua_close(L_);
}

// The result is dereferenced unchecked: `L` must belong to an interpreter made by this class.
ScriptState& ScriptState::from(lua_State* L) {
    lua_pushlightuserdata(L, &stateKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* state = static_cast<ScriptState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *state;
}

void ScriptState::exportTypes() {
    for (TypeInfo* type : TypeRegistry::all())
        if (type->exported) binding::exportType(L_, *type);
}


void ScriptState::addSearchPath(const std::string& dir) {
    std::filesystem::path path(dir);
    if (!path.is_absolute()) throw std::invalid_argument("script search path must be absolute: " + dir);
    // Spellings of one directory are made equal before the duplicate test: "/a/./b/../c/" becomes
    // "/a/c/", then "/a/c".
    std::string clean = path.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    if (std::find(searchDirs_.begin(), searchDirs_.end(), clean) != searchDirs_.end()) return;
    searchDirs_.push_back(clean);
    // The whole path is rebuilt in the order of adding, so earlier directories win and any change
    // a script made to package.path is overwritten. "/a" and "/b" give
    // "/a/?.lua;/a/?/init.lua;/b/?.lua;/b/?/init.lua".
    std::string luaPath;
    for (const auto& d : searchDirs_) {
        if (!luaPath.empty()) luaPath += ";";
        luaPath += d + "/?.lua;" + d + "/?/init.lua";
    }
    lua_getglobal(L_, "package");
    lua_pushstring(L_, luaPath.c_str());
    lua_setfield(L_, -2, "path");
    lua_pop(L_, 1);
}

void ScriptState::start() {
    binding::ProtectedCall call(*life_);
    lua_getglobal(L_, "require");
    lua_pushstring(L_, RuntimeModule);
    call.run(0);
    // Reached only when the script ran through; after an exception started() stays false.
    started_ = true;
}

void ScriptState::doFile(const std::string& name) {
    std::string found;
    for (const auto& dir : searchDirs_) {
        // With an error code, a candidate that cannot be examined counts as not found instead of
        // throwing, and the search goes on.
        std::error_code ec;
        std::string candidate = dir + "/" + name;
        if (std::filesystem::is_regular_file(candidate, ec)) {
            found = candidate;
            break;
        }
    }
    if (found.empty()) {
        std::string where;
        for (const auto& dir : searchDirs_) where += "\n\tno file '" + dir + "/" + name + "'";
        throw ScriptError("cannot open " + name + ": not found in the script search path" + where, "");
    }
    binding::ProtectedCall call(*life_);
    if (luaL_loadfile(L_, found.c_str()) != 0)
        throw ScriptError(lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + name, "");
    call.run(0);
}

void ScriptState::doString(std::string_view code, const std::string& chunkName) {
    binding::ProtectedCall call(*life_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0)
        throw ScriptError(lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + chunkName, "");
    call.run(0);
}

void ScriptState::pushGlobal(std::string_view dottedName) {
    // The common case first, a plain global held by the globals table itself (the network
    // manager's receiver is looked up this way for every message).
    if (dottedName.find('.') == std::string_view::npos) {
        lua_pushlstring(L_, dottedName.data(), dottedName.size());
        lua_rawget(L_, LUA_GLOBALSINDEX);
        // A nil falls through to the walk below, where an __index on the globals table may still
        // supply the value.
        if (!lua_isnil(L_, -1)) return;
        lua_pop(L_, 1);
    }
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        // For "a.b" the first pass takes "a" and sets start to 2; the second finds no dot and
        // takes the rest, "b".
        std::string_view part = dottedName.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // Each step indexes as Lua does: a field served by __index (a class-style table) counts.
        binding::pushField(L_, -1, part);
        // Drops the container just indexed, so one value remains however long the path is.
        lua_remove(L_, -2);
        if (dot == std::string_view::npos || lua_isnil(L_, -1)) return;
        start = dot + 1;
    }
}

bool ScriptState::pushFunctionField(std::string_view table, std::string_view field) {
    // The function held by the table itself first (one raw lookup), then Lua's indexing through
    // the table's __index; the network manager finds its receiver this way for every message.
    pushGlobal(table);
    if (lua_type(L_, -1) != LUA_TTABLE) return false;
    lua_pushlstring(L_, field.data(), field.size());
    lua_rawget(L_, -2);
    int type = lua_type(L_, -1);
    if (type == LUA_TNIL) {
        lua_pop(L_, 1);
        binding::pushField(L_, -1, field);
        type = lua_type(L_, -1);
    }
    // On this failure both the table and the non-function value stay on the stack, but only one
    // value when `table` is no table. Callers must restore the top themselves.
    if (type != LUA_TFUNCTION) return false;
    lua_remove(L_, -2);
    return true;
}

void ScriptState::preloadModule(const char* name, lua_CFunction open) {
    const int top = lua_gettop(L_);
    lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED");
    // Called directly on this stack, not through lua_call, so it must leave the module on top;
    // lua_settop then discards whatever else it pushed.
    open(L_);
    lua_setfield(L_, top + 1, name);
    lua_settop(L_, top);
}

ScriptTable ScriptState::table(std::string_view dottedName) {
    pushGlobal(dottedName);
    ScriptTable t;
    // Anything but a table gives an empty ScriptTable, not an error. The reference is taken before
    // the pop, while the value is still on the stack.
    if (lua_istable(L_, -1)) t = ScriptTable(L_, -1);
    lua_pop(L_, 1);
    return t;
}

ScriptFunction ScriptState::function(std::string_view dottedName) {
    pushGlobal(dottedName);
    ScriptFunction f;
    if (lua_isfunction(L_, -1)) f = ScriptFunction(L_, -1);
    lua_pop(L_, 1);
    return f;
}

void ScriptState::collectGarbage(int step) {
    // Negative steps also run a full cycle.
    if (step <= 0)
        lua_gc(L_, LUA_GCCOLLECT, 0);
    else
        lua_gc(L_, LUA_GCSTEP, step);
}

}  // namespace tw
