/*
 * Runs script files and strings in one Lua state and looks up globals for host code.
 * addSearchPath() feeds both Lua's package.path and the host's doFile(), so the two search the
 * same directories in the same order. Running code follows one pattern: note the stack top, push
 * the error handler, load, call in protected mode, restore the top.
 */
#include "platform/script/ScriptState.h"

#include <algorithm>
#include <filesystem>

namespace tw {

void ScriptState::addSearchPath(const std::string& dir) {
    std::filesystem::path path(dir);
    if (!path.is_absolute()) throw std::invalid_argument("script search path must be absolute: " + dir);
    // Normalising and then dropping trailing slashes makes "/a/x/../b/" and "/a/b" the same entry,
    // so the duplicate test below catches both.
    std::string clean = path.lexically_normal().string();
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    if (std::find(searchDirs_.begin(), searchDirs_.end(), clean) != searchDirs_.end()) return;
    searchDirs_.push_back(clean);
    // package.path is replaced as a whole, not appended to. With /a and /b it becomes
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
    int top = lua_gettop(L_);
    int handler = binding::pushErrorHandler(L_);
    lua_getglobal(L_, "require");
    lua_pushstring(L_, RuntimeModule);
    binding::protectedCall(L_, 1, 0, handler);
    lua_settop(L_, top);
    // Reached only when the runtime module ran without an error, as protectedCall() throws
    // otherwise.
    started_ = true;
}

void ScriptState::doFile(const std::string& name) {
    std::string found;
    for (const auto& dir : searchDirs_) {
        // The error code overload makes an unreadable directory count as "not here" instead of
        // throwing.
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
    int top = lua_gettop(L_);
    int handler = binding::pushErrorHandler(L_);
    if (luaL_loadfile(L_, found.c_str()) != 0) {
        std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + name;
        lua_settop(L_, top);
        throw ScriptError(message, "");
    }
    binding::protectedCall(L_, 0, 0, handler);
    lua_settop(L_, top);
}

void ScriptState::doString(std::string_view code, const std::string& chunkName) {
    int top = lua_gettop(L_);
    int handler = binding::pushErrorHandler(L_);
    if (luaL_loadbuffer(L_, code.data(), code.size(), chunkName.c_str()) != 0) {
        std::string message = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "cannot load " + chunkName;
        lua_settop(L_, top);
        throw ScriptError(message, "");
    }
    binding::protectedCall(L_, 0, 0, handler);
    lua_settop(L_, top);
}

// Leaves exactly one value on the stack, nil when the path breaks off. For "a.b" the globals table
// is replaced by a, then a by b.
void ScriptState::pushGlobal(std::string_view dottedName) {
    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    size_t start = 0;
    while (true) {
        size_t dot = dottedName.find('.', start);
        std::string_view part = dottedName.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!lua_istable(L_, -1)) {
            lua_pop(L_, 1);
            lua_pushnil(L_);
            return;
        }
        lua_pushlstring(L_, part.data(), part.size());
        // A raw read skips __index metamethods, so the walk runs no script code outside a
        // protected call.
        lua_rawget(L_, -2);
        lua_remove(L_, -2);
        if (dot == std::string_view::npos) return;
        start = dot + 1;
    }
}

ScriptTable ScriptState::table(std::string_view dottedName) {
    pushGlobal(dottedName);
    ScriptTable t;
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
    if (step <= 0)
        lua_gc(L_, LUA_GCCOLLECT, 0);
    else
        lua_gc(L_, LUA_GCSTEP, step);
}

}  // namespace tw
