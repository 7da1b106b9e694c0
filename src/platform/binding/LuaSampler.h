#pragma once
// LuaSampler: finds the Lua functions that take the most time, by sampling. While it lives it notes
// the function running at each sample (its self time, not its callers'): on PUC Lua a count hook
// samples every `interval` VM instructions; on LuaJIT, whose compiled traces run no count hook, its
// own sampling profiler samples every millisecond. Functions are told apart by source and first
// line, so the closures of one definition count together. The sampler stops sampling when destroyed
// or when the state goes. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/binding/ScriptState.h"

namespace tw {

class LuaSampler {
public:
    struct Entry {
        std::string name;    // the function's name as its caller knew it ("update", "?" when unknown)
        std::string source;  // the chunk ("@/path/file.lua" shortened to the file) and first line
        int line = 0;
        std::uint64_t samples = 0;
    };

    explicit LuaSampler(ScriptState& state, int interval = 1000);
    ~LuaSampler();
    LuaSampler(const LuaSampler&) = delete;
    LuaSampler& operator=(const LuaSampler&) = delete;

    // The functions sampled, most samples first; at most `limit` of them.
    std::vector<Entry> hottest(std::size_t limit) const;
    std::uint64_t totalSamples() const { return total_; }
    // What one sample stands for: "1000 instructions", "1 ms".
    std::string period() const;

private:
    static void onHook(lua_State* L, lua_Debug* ar);
    static void onProfile(void* self, lua_State* L, int samples, int vmstate);
    void sample(lua_State* L, lua_Debug* ar, int samples);

    std::shared_ptr<StateLife> life_;
    int interval_;
    std::uint64_t total_ = 0;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tw
