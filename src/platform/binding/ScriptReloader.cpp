/*
 * Replaces changed Lua code inside a running state. Construction hashes the scripts on disk and
 * installs the embedded Lua function; each reload compares the file's hash, runs that function
 * when the text differs, and turns the number or text it returns into an outcome. In Lua, the file
 * runs again, new tables are merged into the old ones so that existing references keep working,
 * and old functions are paired with their new versions. One sweep from the registry and the
 * globals then swaps each paired reference it reaches.
 */
#include "platform/binding/ScriptReloader.h"

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/engine/FileIo.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// The reload itself, in Lua: it needs the debug library's view of upvalues, environments and
// coroutine stacks. It captures what it uses at installation, so a game that replaces those globals
// does not change how it works. reload(path, name, isModule) returns the number of functions
// replaced, -1 when the module is not loaded, or the error text with its traceback.
constexpr const char* reloadScript = R"LUA(
local next, type, rawget, rawset, tostring, xpcall, loadfile = next, type, rawget, rawset, tostring, xpcall, loadfile
local getupvalue, setupvalue = debug.getupvalue, debug.setupvalue
local getmetatable, setmetatable = debug.getmetatable, debug.setmetatable
local getfenv, setfenv = debug.getfenv, debug.setfenv
local getinfo, getlocal, setlocal, traceback = debug.getinfo, debug.getlocal, debug.setlocal, debug.traceback
local getregistry = debug.getregistry
local running = coroutine.running
local G = _G
local loaded = package.loaded

-- map[oldFunction] = newFunction; map[newTable] = oldTable (the old table stays and takes the new fields).
local function merge(old, new, map, work)
  if map[new] ~= nil then return end
  map[new] = old
  for k, v in next, new do
    local o = rawget(old, k)
    if type(v) == "table" and type(o) == "table" and o ~= v then
      merge(o, v, map, work)
    else
      if type(v) == "function" and type(o) == "function" and o ~= v and map[o] == nil then
        map[o] = v
        work[#work + 1] = o
      end
      rawset(old, k, v)
    end
  end
  local nm, om = getmetatable(new), getmetatable(old)
  if type(nm) == "table" then
    if type(om) == "table" then
      if om ~= nm then merge(om, nm, map, work) end
    elseif om == nil then
      setmetatable(old, nm)
    end
  end
end

-- An old value and the new one found in its place: tables merge, functions are queued to swap.
local function pairValues(o, v, map, work)
  if type(o) == "table" and type(v) == "table" then
    merge(o, v, map, work)
  elseif type(o) == "function" and type(v) == "function" and map[o] == nil then
    map[o] = v
    work[#work + 1] = o
  end
end

-- The module-level locals an old function and its new version share by name.
local function pairUpvalues(old, new, map, work)
  local byName = {}
  for i = 1, 255 do
    local name, v = getupvalue(old, i)
    if name == nil then break end
    if name ~= "" then byName[name] = v end
  end
  for i = 1, 255 do
    local name, v = getupvalue(new, i)
    if name == nil then break end
    local o = byName[name]
    if name ~= "" and o ~= nil and o ~= v then pairValues(o, v, map, work) end
  end
end

local collectable = { table = true, ["function"] = true, userdata = true, thread = true }

-- Swaps every reference to a key of map for its value, everywhere reachable from the registry and
-- the globals.
local function swap(map)
  local seen = { [map] = true }
  local stack, n = { getregistry(), G }, 2
  local current = running()
  local function visit(v)
    if collectable[type(v)] and not seen[v] then
      n = n + 1
      stack[n] = v
    end
  end
  while n > 0 do
    local x = stack[n]
    stack[n] = nil
    n = n - 1
    if not seen[x] then
      seen[x] = true
      local t = type(x)
      if t == "table" then
        local rekey
        for k, v in next, x do
          local nv = map[v]
          if nv ~= nil then
            rawset(x, k, nv)
            v = nv
          end
          if map[k] ~= nil then
            rekey = rekey or {}
            rekey[k] = v
          end
          visit(k)
          visit(v)
        end
        if rekey then
          for k, v in next, rekey do
            rawset(x, k, nil)
            rawset(x, map[k], v)
          end
        end
        local mt = getmetatable(x)
        if mt ~= nil then
          if map[mt] ~= nil then setmetatable(x, map[mt]) else visit(mt) end
        end
      elseif t == "function" then
        for i = 1, 255 do
          local name, v = getupvalue(x, i)
          if name == nil then break end
          if map[v] ~= nil then setupvalue(x, i, map[v]) else visit(v) end
        end
        local env = getfenv(x)
        if env ~= nil then
          if map[env] ~= nil then setfenv(x, map[env]) else visit(env) end
        end
      elseif t == "userdata" then
        local mt = getmetatable(x)
        if mt ~= nil then
          if map[mt] ~= nil then setmetatable(x, map[mt]) else visit(mt) end
        end
        local env = getfenv(x)
        if type(env) == "table" then
          if map[env] ~= nil then setfenv(x, map[env]) else visit(env) end
        end
      elseif t == "thread" and x ~= current then
        for level = 0, 200 do
          local info = getinfo(x, level, "f")
          if not info then break end
          visit(info.func)
          for i = 1, 255 do
            local name, v = getlocal(x, level, i)
            if name == nil then break end
            if map[v] ~= nil then setlocal(x, level, i, map[v]) else visit(v) end
          end
        end
        visit(getfenv(x))
      end
    end
  end
end

local function restoreGlobals(before)
  local changed = {}
  for k, v in next, G do
    if before[k] ~= v then changed[#changed + 1] = k end
  end
  for k in next, before do
    if rawget(G, k) == nil then changed[#changed + 1] = k end
  end
  for _, k in next, changed do rawset(G, k, before[k]) end
end

return function(path, name, isModule)
  if isModule and loaded[name] == nil then return -1 end
  local chunk, compileError = loadfile(path)
  if not chunk then return tostring(compileError) end
  local before = {}
  for k, v in next, G do before[k] = v end
  local old = loaded[name]
  local ok, result = xpcall(function() return chunk(name) end, function(e) return traceback(tostring(e), 2) end)
  if not ok then
    restoreGlobals(before)
    if isModule then loaded[name] = old end
    return tostring(result)
  end
  local map, work = {}, {}
  if isModule then
    if result == nil then result = loaded[name] end
    if type(old) == "table" and type(result) == "table" and old ~= result then
      merge(old, result, map, work)
      loaded[name] = old
    else
      if type(old) == "function" and type(result) == "function" and old ~= result then
        map[old] = result
        work[#work + 1] = old
      end
      if result ~= nil then loaded[name] = result end
    end
  end
  for k, v in next, G do
    local o = before[k]
    if o ~= nil and o ~= v then pairValues(o, v, map, work) end
  end
  local i = 1
  while work[i] do
    local o = work[i]
    if type(map[o]) == "function" then pairUpvalues(o, map[o], map, work) end
    i = i + 1
  end
  local count = 0
  for k in next, map do
    if type(k) == "function" then count = count + 1 end
  end
  swap(map)
  return count
end
)LUA";

}  // namespace

// The text on disk at this moment becomes the baseline that reload compares with. Trailing slashes
// are dropped first, so "scripts//" becomes "scripts" and joining with "/" later gives one
// separator; a lone "/" is kept.
ScriptReloader::ScriptReloader(ScriptState& state, std::string scriptDir, std::string entryScript)
    : state_(state), dir_(std::move(scriptDir)), entry_(std::move(entryScript)) {
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    std::error_code ec;
    // An error in the walk itself ends it without a throw. Files it did not reach have no hash, so
    // their first reload runs even when the text is unchanged.
    for (fs::recursive_directory_iterator it(dir_, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Kept apart from ec, which the loop condition tests: trouble with one file must not end
        // the walk.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc) || it->path().extension() != ".lua") continue;
        // The key is the path below dir_ with forward slashes: with dir_ "game/scripts", the file
        // "game/scripts/ui/menu.lua" is stored as "ui/menu.lua".
        if (auto content = readFileIfPresent(it->path().string()))
            contentHash_[fs::relative(it->path(), dir_, fileEc).generic_string()] = std::hash<std::string>{}(*content);
    }

    lua_State* L = state_.L();
    binding::ProtectedCall call(*state_.life());
    if (luaL_loadbuffer(L, reloadScript, std::char_traits<char>::length(reloadScript), "=script reloader") != 0) {
        // Copied into a std::string before the throw, because unwinding destroys call, which takes
        // the Lua string off the stack.
        std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "cannot load the script reloader";
        throw ScriptError(message, "");
    }
    // Runs the chunk, which captures the library functions and returns the reload function.
    // Starting from an empty stack, the handler is at 1 and the chunk at 2, so run counts 2 - 0 -
    // 2 = 0 arguments. An error here, such as a state without the debug library, leaves the
    // constructor as ScriptError.
    call.run(1);
    // The registry reference must be taken while the result is still on the stack; call clears it
    // at the end of the constructor.
    reloadFn_ = ScriptFunction(L, -1);
}

// Turns a path into a dotted module name: "ui/panel/init.lua" loses ".lua", becomes
// "ui.panel.init" and ends as "ui.panel". The result has to equal the key in package.loaded, or
// the module counts as not loaded.
std::string ScriptReloader::moduleName(const std::string& relativePath) {
    std::string name = relativePath;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) name.resize(name.size() - 4);
    for (char& c : name)
        if (c == '/' || c == '\\') c = '.';
    // Tested after the separators are dots, so that "/init" matches too. A top-level "init" has no
    // dot before it and keeps its name.
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".init") == 0) name.resize(name.size() - 5);
    return name;
}

ScriptReloader::Result ScriptReloader::reload(const std::string& relativePath) {
    Result result;
    result.module = moduleName(relativePath);
    const std::string path = dir_ + "/" + relativePath;
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // Forgetting the hash makes a file that comes back run again even with the same text.
        // Nothing is unloaded: the functions already in the state go on working.
        contentHash_.erase(relativePath);
        result.outcome = Outcome::Deleted;
        return result;
    }
    std::optional<std::string> read = readFileIfPresent(path);
    if (!read) {
        // The stored hash stays as it was, so a later call can try the same change again.
        result.outcome = Outcome::Failed;
        result.message = "cannot read " + path;
        return result;
    }
    const std::string& content = *read;
    std::size_t hash = std::hash<std::string>{}(content);
    // relativePath must be spelled like the stored keys, relative to dir_ and with forward
    // slashes; under another spelling no hash is found and unchanged text runs again.
    auto known = contentHash_.find(relativePath);
    // Same text as last time: only the module name is filled in, and no script code runs.
    if (known != contentHash_.end() && known->second == hash) return result;

    const bool isEntry = relativePath == entry_;
    // The entry script is run without needing a package.loaded entry, and its return value is
    // ignored; only the globals it changes are paired. Fields the new text no longer sets stay in
    // the merged tables, while plain values it sets overwrite the old ones. Module-level locals
    // match by name: a table keeps its old identity, but a number such as local count = 0 starts
    // again at 0 in the new functions. Errors while the file loads or runs come back as text,
    // others as ScriptError.
    ScriptValue outcome = reloadFn_.invoke<ScriptValue>(path, result.module, !isEntry);
    if (const auto* count = std::get_if<double>(&outcome.value)) {
        if (*count < 0) {
            // Not loaded yet: require will read the new text when the game asks for it.
            contentHash_[relativePath] = hash;
            result.outcome = Outcome::NotLoaded;
            return result;
        }
        // Stored only after success. Zero is a success too: a file that holds just data can reload
        // without replacing a function.
        contentHash_[relativePath] = hash;
        result.outcome = Outcome::Reloaded;
        result.replacedFunctions = static_cast<int>(*count);
        return result;
    }
    // The text that ran last stays the reference: going back to it reloads nothing, and it runs on.
    result.outcome = Outcome::Failed;
    // A syntax error means nothing ran. When the file failed while running, the Lua side has
    // already put the entries of the global table and of package.loaded[name] back, and the text
    // includes a traceback.
    const auto* text = std::get_if<std::string>(&outcome.value);
    result.message = text ? *text : "the reload gave no result";
    return result;
}

}  // namespace tw
