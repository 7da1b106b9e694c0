#pragma once
// The message path against its yardsticks, for the timing benchmarks (NetBench.cpp) and the
// instruction counts (NetCount.cpp, run under callgrind by bench/binding_ratios.sh). `n` is a count
// of frames; every run makes its frames from a byte stream fed in 8192-byte reads, as the socket
// client receives them, and frees everything it made before it returns.
//   "split + queue + drain"  the frame splitter, the manager's queue (the frames of one read added
//       together) and its drain, with no script state (the drain takes every frame out and frees it)
//       vs  memcpy of the same 16-byte bodies into fresh buffers of their sizes, then freed
//   "delivery to Lua"  the same, with frames of one int delivered by the drain to a Lua
//       ProtocolManager.recieve that reads it, then a full collection
//       vs  a hand-written delivery of the same frames to the same function: a userdata holding the
//       frame and its read position, one C function for ReadInt checking its receiver, an `__index`
//       function (a ByteBuffer has the property Position) serving the methods and that property,
//       __gc, the same lookup of the function per message and the same message handler, then a full
//       collection
// The split case must run before the first delivery: delivery makes the host's script state, which
// the manager's drain then calls.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <stdexcept>
#include <vector>

#include "Cases.h"
#include "app/ExposedClasses.h"
#include "net/CNetworkManager.h"
#include "net/FrameSplitter.h"
#include "platform/engine/Engine.h"
#include "platform/binding/LuaApi.h"
#include "script/CLuaManager.h"

namespace tw::bench::message {

constexpr std::size_t Read = 8192;
constexpr std::size_t Body = 16;

// n frames of 16-byte bodies, or of one big-endian int each (the int counts from 0); kept per count.
inline const std::vector<std::uint8_t>& stream(int n, bool ints) {
    static std::map<std::pair<int, bool>, std::vector<std::uint8_t>> made;
    auto& s = made[{n, ints}];
    if (s.empty()) {
        for (int i = 0; i < n; ++i) {
            if (ints) {
                s.push_back(0x84);
                std::uint32_t be = htonl(static_cast<std::uint32_t>(i));
                auto* b = reinterpret_cast<std::uint8_t*>(&be);
                s.insert(s.end(), b, b + 4);
            } else {
                s.push_back(static_cast<std::uint8_t>(0x80 + Body));
                for (std::size_t k = 0; k < Body; ++k) s.push_back(static_cast<std::uint8_t>(i + k));
            }
        }
    }
    return s;
}

// As the socket client does: the stream in 8192-byte reads, the frames of one read handed on together.
template <class OnBatch>
void splitInReads(const std::vector<std::uint8_t>& s, OnBatch&& onBatch) {
    FrameSplitter splitter;
    std::vector<NetEvent> batch;
    for (std::size_t at = 0; at < s.size(); at += Read) {
        splitter.feed(s.data() + at, std::min(Read, s.size() - at),
                      [&](const std::uint8_t* body, std::size_t size) { batch.emplace_back(FrameBytes::copyOf(body, size)); });
        onBatch(batch);
        batch.clear();
    }
}

// The list of buffers is kept from run to run (as the manager keeps its queue); the buffers are not.
inline void memcpyIntoFreshBuffers(int n) {
    static std::vector<std::vector<std::uint8_t>> out;
    const auto& s = stream(n, false);
    out.reserve(static_cast<std::size_t>(n));
    for (std::size_t at = 0; at < s.size(); at += Body + 1) {
        std::vector<std::uint8_t> copy(Body);
        std::memcpy(copy.data(), s.data() + at + 1, Body);
        out.push_back(std::move(copy));
    }
    benchmark::DoNotOptimize(out.data());
    out.clear();
}

inline CNetworkManager& manager() {
    static CNetworkManager m;  // a queue of its own
    return m;
}

inline void splitQueueDrain(int n) {
    splitInReads(stream(n, false), [](std::vector<NetEvent>& frames) { manager().AddEvents(frames); });
    manager().Update();
}

// The host's script state with a ProtocolManager.recieve that reads one int; made once per process.
struct HostScripts {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tidewell-bench-" + std::to_string(::getpid()));
    Engine engine;
    ScriptState* lua = nullptr;
    int handMetatable = LUA_NOREF;

    HostScripts() {
        namespace fs = std::filesystem;
        fs::create_directories(dir / "tidewell/lua/framework");
        fs::copy(TIDEWELL_RUNTIME_LUA_DIR, dir / "tidewell/lua", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        std::ofstream(dir / "tidewell/lua/framework/luaMain.lua") << R"(
luaMain = {}
received, total = 0, 0
ProtocolManager = {}
function ProtocolManager.recieve(buf)
  total = total + buf:ReadInt()
  received = received + 1
end
)";
        engine.application.persistentDataPath = dir.string();
        registerExposedClasses();
        CLuaManager::Inst().InitStart();
        lua = CLuaManager::Inst().GetLuaState();
        makeHandMetatable();
    }
    ~HostScripts() { std::filesystem::remove_all(dir); }
    long received() {
        lua->pushGlobal("received");
        long n = static_cast<long>(lua_tonumber(lua->L(), -1));
        lua_pop(lua->L(), 1);
        return n;
    }
    void expectReceived(long n) {
        if (received() != n) throw std::runtime_error("not every message arrived");
    }
    static HostScripts& get() {
        static HostScripts scripts;
        return scripts;
    }

    // The hand-written buffer: the frame and a read position inline in the userdata.
    struct HandBuffer {
        FrameBytes frame;
        std::size_t position = 0;
    };
    static int handReadInt(lua_State* L) {
        auto* b = static_cast<HandBuffer*>(lua_touserdata(L, 1));
        bool ours = b && lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(1));
        if (!ours) luaL_typerror(L, 1, "HandBuffer");
        if (b->frame.size() - b->position < 4) luaL_error(L, "Unable to read beyond the end of the stream.");
        std::uint32_t be;
        std::memcpy(&be, b->frame.data() + b->position, 4);
        b->position += 4;
        lua_pushnumber(L, static_cast<std::int32_t>(ntohl(be)));
        return 1;
    }
    // __index: upvalues (1) the metatable, (2) the methods; the methods first, then the property.
    static int handIndex(lua_State* L) {
        auto* b = static_cast<HandBuffer*>(lua_touserdata(L, 1));
        bool ours = b && lua_getmetatable(L, 1) && lua_rawequal(L, -1, lua_upvalueindex(1));
        if (!ours) luaL_typerror(L, 1, "HandBuffer");
        lua_pushvalue(L, 2);
        lua_rawget(L, lua_upvalueindex(2));
        if (!lua_isnil(L, -1)) return 1;
        std::size_t length = 0;
        const char* key = lua_tolstring(L, 2, &length);
        if (key && length == 8 && std::memcmp(key, "Position", 8) == 0) {
            lua_pushnumber(L, static_cast<lua_Number>(b->position));
            return 1;
        }
        return luaL_error(L, "HandBuffer has no member %s", key ? key : "?");
    }
    static int handBufferGc(lua_State* L) {
        static_cast<HandBuffer*>(lua_touserdata(L, 1))->~HandBuffer();
        return 0;
    }
    // __index handIndex over a table holding ReadInt (both with the metatable as an upvalue), __gc
    // the destructor.
    void makeHandMetatable() {
        lua_State* L = lua->L();
        lua_newtable(L);
        const int meta = lua_gettop(L);
        lua_pushvalue(L, meta);
        lua_newtable(L);
        lua_pushvalue(L, meta);
        lua_pushcclosure(L, handReadInt, 1);
        lua_setfield(L, -2, "ReadInt");
        lua_pushcclosure(L, handIndex, 2);
        lua_setfield(L, meta, "__index");
        lua_pushcfunction(L, handBufferGc);
        lua_setfield(L, meta, "__gc");
        handMetatable = luaL_ref(L, LUA_REGISTRYINDEX);
    }
};

inline void handDelivery(int n) {
    HostScripts& host = HostScripts::get();
    lua_State* L = host.lua->L();
    const int handler = host.lua->life()->errorHandlerRef;
    host.lua->doString("received, total = 0, 0");
    std::deque<FrameBytes> queue;
    splitInReads(stream(n, true), [&](std::vector<NetEvent>& frames) {
        for (auto& e : frames) queue.push_back(std::move(e.frame));
    });
    while (!queue.empty()) {
        FrameBytes frame = std::move(queue.front());
        queue.pop_front();
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_getglobal(L, "ProtocolManager");
        lua_getfield(L, -1, "recieve");
        lua_remove(L, -2);
        new (lua_newuserdata(L, sizeof(HostScripts::HandBuffer))) HostScripts::HandBuffer{std::move(frame)};
        lua_rawgeti(L, LUA_REGISTRYINDEX, host.handMetatable);
        lua_setmetatable(L, -2);
        if (lua_pcall(L, 1, 0, top + 1) != 0) throw std::runtime_error(lua_tostring(L, -1));
        lua_settop(L, top);
    }
    host.lua->collectGarbage();
    host.expectReceived(n);
}

inline void managerDelivery(int n) {
    HostScripts& host = HostScripts::get();
    host.lua->doString("received, total = 0, 0");
    splitInReads(stream(n, true), [](std::vector<NetEvent>& frames) { manager().AddEvents(frames); });
    manager().Update();
    host.lua->collectGarbage();
    host.expectReceived(n);
}

inline std::vector<Case> cases() {
    return {
        {"split + queue + drain", splitQueueDrain, memcpyIntoFreshBuffers, 3.0},
        {"delivery to Lua", managerDelivery, handDelivery, 1.20},
    };
}

}  // namespace tw::bench::message
