#include "platform/binding/LuaSampler.h"

#include <algorithm>

namespace tw {
namespace {

char samplerKey;

}  // namespace

LuaSampler::LuaSampler(ScriptState& state, int interval) : life_(state.life()), interval_(std::max(1, interval)) {
    lua_State* L = life_->L;
    lua_pushlightuserdata(L, &samplerKey);
    lua_pushlightuserdata(L, this);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_sethook(L, &LuaSampler::onHook, LUA_MASKCOUNT, interval_);
}

LuaSampler::~LuaSampler() {
    if (!life_->alive) return;
    lua_State* L = life_->L;
    lua_sethook(L, nullptr, 0, 0);
    lua_pushlightuserdata(L, &samplerKey);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void LuaSampler::onHook(lua_State* L, lua_Debug* ar) {
    lua_pushlightuserdata(L, &samplerKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* self = static_cast<LuaSampler*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (self) self->sample(L, ar);
}

void LuaSampler::sample(lua_State* L, lua_Debug* ar) {
    if (!lua_getinfo(L, "Sn", ar)) return;
    ++total_;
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
    ++e.samples;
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
