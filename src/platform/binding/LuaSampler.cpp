#include "platform/binding/LuaSampler.h"

#include <algorithm>

#ifdef TIDEWELL_LUAJIT
extern "C" {
#include <luajit.h>
}
#endif

namespace tw {
namespace {

char samplerKey;

}  // namespace

LuaSampler::LuaSampler(ScriptState& state, int interval) : life_(state.life()), interval_(std::max(1, interval)) {
    lua_State* L = life_->L;
#ifdef TIDEWELL_LUAJIT
    // Function granularity, one sample a millisecond.
    luaJIT_profile_start(L, "fi1", &LuaSampler::onProfile, this);
#else
    lua_pushlightuserdata(L, &samplerKey);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_sethook(L, &LuaSampler::onHook, LUA_MASKCOUNT, interval_);
#endif
}

LuaSampler::~LuaSampler() {
    if (!life_->alive) return;
    lua_State* L = life_->L;
#ifdef TIDEWELL_LUAJIT
    luaJIT_profile_stop(L);
#else
    lua_sethook(L, nullptr, 0, 0);
    lua_pushlightuserdata(L, &samplerKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
#endif
}

std::string LuaSampler::period() const {
#ifdef TIDEWELL_LUAJIT
    return "1 ms";
#else
    return std::to_string(interval_) + " instructions";
#endif
}

void LuaSampler::onHook(lua_State* L, lua_Debug* ar) {
    lua_pushlightuserdata(L, &samplerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* self = static_cast<LuaSampler*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (self) self->sample(L, ar, 1);
}

void LuaSampler::onProfile(void* self, lua_State* L, int samples, int /*vmstate*/) {
    // The profiler calls back at a safe point of the VM; the innermost Lua function is the one
    // running (a C function it called counts towards it, as under the count hook).
    lua_Debug ar;
    for (int level = 0; lua_getstack(L, level, &ar); ++level) {
        if (!lua_getinfo(L, "S", &ar)) return;
        if (ar.what && std::string(ar.what) != "C") {
            static_cast<LuaSampler*>(self)->sample(L, &ar, samples);
            return;
        }
    }
}

void LuaSampler::sample(lua_State* L, lua_Debug* ar, int samples) {
    if (!lua_getinfo(L, "Sn", ar)) return;
    total_ += static_cast<std::uint64_t>(samples);
    std::string source = ar->short_src;
    std::string key = source + ":" + std::to_string(ar->linedefined);
    auto [it, fresh] = entries_.try_emplace(key);
    Entry& e = it->second;
    if (fresh) {
        e.source = source;
        e.line = ar->linedefined;
    }
    // The first sample of a function may not know its name (a tail call); a later one may.
    if (e.name.empty() || e.name == "?") e.name = ar->name ? ar->name : (ar->what && std::string(ar->what) == "main" ? "(chunk)" : "?");
    e.samples += static_cast<std::uint64_t>(samples);
}

std::vector<LuaSampler::Entry> LuaSampler::hottest(std::size_t limit) const {
    std::vector<Entry> out;
    out.reserve(entries_.size());
    for (const auto& [key, e] : entries_) out.push_back(e);
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.samples != b.samples ? a.samples > b.samples : a.source + std::to_string(a.line) < b.source + std::to_string(b.line);
    });
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace tw
