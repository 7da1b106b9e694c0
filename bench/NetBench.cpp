// Networking costs, each against its baseline in the same run:
//   splitting 1,000,000 frames of 16-byte bodies fed in 8192-byte reads, queueing them and draining
//       the queue (which frees them)  vs  memcpy of the same bodies into fresh buffers of their sizes
//       (freed when the next iteration clears them)
//   delivering 100,000 received frames to a Lua ProtocolManager.recieve that reads one int (split,
//       queued, drained by the manager, collected)  vs  a hand-written delivery of the same frames to
//       the same function: a userdata holding the frame, one C function for ReadInt, the same lookup
//       of the function per message and the same message handler
//   a loopback server writing 1,000,000 small frames, delivered to a Lua ProtocolManager.recieve
//       that reads one int  vs  a plain C++ client that only reads and splits the same stream
//   WriteInt then ReadInt from Lua  vs  a plain C function call (math.abs) from Lua
//   the same 1,000,000 frames queued and drained by the manager (its lock, its two deques, its
//       dispatch)  vs  pushed to and popped from a plain deque with no lock
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "net/CNetworkManager.h"
#include "net/FrameSplitter.h"
#include "platform/engine/Engine.h"
#include "platform/script/ClassBinder.h"
#include "script/CLuaManager.h"
#include "app/ExposedClasses.h"
#include "support/Loopback.h"

namespace tw {
namespace {

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int Frames = 1000000;
constexpr std::size_t Body = 16;
constexpr std::size_t Read = 8192;

const std::vector<std::uint8_t>& stream() {
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> s;
        s.reserve(Frames * (Body + 1));
        for (int i = 0; i < Frames; ++i) {
            s.push_back(static_cast<std::uint8_t>(0x80 + Body));
            for (std::size_t k = 0; k < Body; ++k) s.push_back(static_cast<std::uint8_t>(i + k));
        }
        return s;
    }();
    return bytes;
}

void BM_Split_MemcpyIntoFreshBuffers(benchmark::State& st) {
    const auto& s = stream();
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(Frames);
    for (auto _ : st) {
        out.clear();
        for (std::size_t at = 0; at < s.size(); at += Body + 1) {
            std::vector<std::uint8_t> copy(Body);
            std::memcpy(copy.data(), s.data() + at + 1, Body);
            out.push_back(std::move(copy));
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * Frames);
}

void BM_Split_FrameSplitterAndQueue(benchmark::State& st) {
    const auto& s = stream();
    CNetworkManager manager;  // a queue of its own; no script state, so a drain only empties it
    for (auto _ : st) {
        FrameSplitter splitter;
        std::vector<NetEvent> batch;
        for (std::size_t at = 0; at < s.size(); at += Read) {
            std::size_t n = std::min(Read, s.size() - at);
            // As the socket client does: the frames of one read are queued together.
            splitter.feed(s.data() + at, n, [&](const std::uint8_t* body, std::size_t size) {
                batch.emplace_back(FrameBytes::copyOf(body, size));
            });
            manager.AddEvents(batch);
            batch.clear();
        }
        // The drain, which frees every message, is part of the path measured.
        manager.Update();
    }
    st.SetItemsProcessed(st.iterations() * Frames);
}
BENCHMARK(BM_Split_MemcpyIntoFreshBuffers)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Split_FrameSplitterAndQueue)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// ---- queue and drain ----

// As the socket client does: the stream in 8192-byte reads, the frames of one read handed on together.
template <class OnBatch>
void splitInReads(const std::vector<std::uint8_t>& s, std::vector<NetEvent>& batch, OnBatch&& onBatch) {
    FrameSplitter splitter;
    for (std::size_t at = 0; at < s.size(); at += Read) {
        splitter.feed(s.data() + at, std::min(Read, s.size() - at),
                      [&](const std::uint8_t* body, std::size_t size) { batch.emplace_back(FrameBytes::copyOf(body, size)); });
        onBatch(batch);
        batch.clear();
    }
}

void BM_Drain_PlainDequePop(benchmark::State& st) {
    std::vector<NetEvent> batch;
    for (auto _ : st) {
        std::deque<NetEvent> queue;
        splitInReads(stream(), batch, [&](std::vector<NetEvent>& frames) {
            for (auto& e : frames) queue.push_back(std::move(e));
        });
        long seen = 0;
        while (!queue.empty()) {
            NetEvent event = std::move(queue.front());
            queue.pop_front();
            seen += event.code;
        }
        benchmark::DoNotOptimize(seen);
    }
    st.SetItemsProcessed(st.iterations() * Frames);
}

void BM_Drain_ManagerUpdate(benchmark::State& st) {
    CNetworkManager manager;  // no script state: the drain only takes the events out and frees them
    std::vector<NetEvent> batch;
    for (auto _ : st) {
        splitInReads(stream(), batch, [&](std::vector<NetEvent>& frames) { manager.AddEvents(frames); });
        manager.Update();
    }
    st.SetItemsProcessed(st.iterations() * Frames);
}
BENCHMARK(BM_Drain_PlainDequePop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Drain_ManagerUpdate)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// The host's script state with a ProtocolManager.recieve that reads one int; made once per process.
struct HostScripts {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tidewell-bench-" + std::to_string(::getpid()));
    Engine engine;
    ScriptState* lua = nullptr;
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
    }
    ~HostScripts() { std::filesystem::remove_all(dir); }
    long received() {
        lua->pushGlobal("received");
        long n = static_cast<long>(lua_tonumber(lua->L(), -1));
        lua_pop(lua->L(), 1);
        return n;
    }
    static HostScripts& get() {
        static HostScripts scripts;
        return scripts;
    }
};

// ---- delivery to Lua ----

constexpr int Delivered = 100000;

const std::vector<std::uint8_t>& intStream() {
    static std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> s;
        for (int i = 0; i < Delivered; ++i) {
            s.push_back(0x84);
            std::uint32_t be = htonl(static_cast<std::uint32_t>(i));
            auto* b = reinterpret_cast<std::uint8_t*>(&be);
            s.insert(s.end(), b, b + 4);
        }
        return s;
    }();
    return bytes;
}

// The hand-written buffer: the frame and a read position inline in the userdata.
struct HandBuffer {
    FrameBytes frame;
    std::size_t position = 0;
};
int handReadInt(lua_State* L) {
    auto* b = static_cast<HandBuffer*>(lua_touserdata(L, 1));
    if (!b || !lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1))) luaL_typerror(L, 1, "HandBuffer");
    if (b->frame.size() - b->position < 4) luaL_error(L, "Unable to read beyond the end of the stream.");
    std::uint32_t be;
    std::memcpy(&be, b->frame.data() + b->position, 4);
    b->position += 4;
    lua_pushnumber(L, static_cast<std::int32_t>(ntohl(be)));
    return 1;
}
int handBufferGc(lua_State* L) {
    static_cast<HandBuffer*>(lua_touserdata(L, 1))->~HandBuffer();
    return 0;
}

void BM_Deliver_HandPushAndCall(benchmark::State& st) {
    HostScripts& host = HostScripts::get();
    lua_State* L = host.lua->L();
    // The metatable: __index a table holding ReadInt (the metatable its upvalue), __gc the destructor.
    lua_newtable(L);
    const int meta = lua_gettop(L);
    lua_newtable(L);
    lua_pushvalue(L, meta);
    lua_pushcclosure(L, handReadInt, 1);
    lua_setfield(L, -2, "ReadInt");
    lua_setfield(L, meta, "__index");
    lua_pushcfunction(L, handBufferGc);
    lua_setfield(L, meta, "__gc");
    const int metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
    const int handler = host.lua->life()->errorHandlerRef;
    std::deque<FrameBytes> queue;
    std::vector<NetEvent> batch;
    for (auto _ : st) {
        host.lua->doString("received, total = 0, 0");
        splitInReads(intStream(), batch, [&](std::vector<NetEvent>& frames) {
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
            new (lua_newuserdata(L, sizeof(HandBuffer))) HandBuffer{std::move(frame)};
            lua_rawgeti(L, LUA_REGISTRYINDEX, metaRef);
            lua_setmetatable(L, -2);
            if (lua_pcall(L, 1, 0, top + 1) != 0) st.SkipWithError(lua_tostring(L, -1));
            lua_settop(L, top);
        }
        host.lua->collectGarbage();
    }
    if (host.received() != Delivered) st.SkipWithError("not every message arrived");
    luaL_unref(L, LUA_REGISTRYINDEX, metaRef);
    st.SetItemsProcessed(st.iterations() * Delivered);
}

void BM_Deliver_ManagerUpdate(benchmark::State& st) {
    HostScripts& host = HostScripts::get();
    CNetworkManager manager;  // its own queue; dispatches to the host's scripts
    std::vector<NetEvent> batch;
    for (auto _ : st) {
        host.lua->doString("received, total = 0, 0");
        splitInReads(intStream(), batch, [&](std::vector<NetEvent>& frames) { manager.AddEvents(frames); });
        manager.Update();
        host.lua->collectGarbage();
    }
    if (host.received() != Delivered) st.SkipWithError("not every message arrived");
    st.SetItemsProcessed(st.iterations() * Delivered);
}
BENCHMARK(BM_Deliver_HandPushAndCall)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Deliver_ManagerUpdate)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// ---- loopback end to end ----

constexpr int LoopbackFrames = 1000000;

struct LoopbackServer {
    int listenFd = -1;
    int port = 0;
    std::thread thread;
    LoopbackServer() {
        listenFd = test::listenOnLoopback(port, 4);
        thread = std::thread([this] {
            int c = ::accept(listenFd, nullptr, nullptr);
            std::vector<std::uint8_t> all;
            all.reserve(LoopbackFrames * 5);
            for (int i = 0; i < LoopbackFrames; ++i) {
                all.push_back(0x84);
                std::uint32_t be = htonl(static_cast<std::uint32_t>(i));
                auto* b = reinterpret_cast<std::uint8_t*>(&be);
                all.insert(all.end(), b, b + 4);
            }
            std::size_t sent = 0;
            while (sent < all.size()) {
                ssize_t n = ::send(c, all.data() + sent, std::min<std::size_t>(65536, all.size() - sent), MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_WR);
            char drain[256];
            while (::recv(c, drain, sizeof drain, 0) > 0) {
            }
            ::close(c);
        });
    }
    ~LoopbackServer() {
        thread.join();
        ::close(listenFd);
    }
};

void BM_Loopback_PlainClientReadsAndSplits(benchmark::State& st) {
    for (auto _ : st) {
        LoopbackServer server;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(server.port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        std::vector<std::uint8_t> pending;
        std::uint8_t buffer[8192];
        long frames = 0, sum = 0;
        while (frames < LoopbackFrames) {
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            pending.insert(pending.end(), buffer, buffer + n);
            std::size_t at = 0;
            while (pending.size() - at >= 5) {
                std::uint32_t v;
                std::memcpy(&v, pending.data() + at + 1, 4);
                sum += ntohl(v);
                at += 5;
                ++frames;
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ::close(fd);
        benchmark::DoNotOptimize(sum);
    }
    st.SetItemsProcessed(st.iterations() * LoopbackFrames);
}

void BM_Loopback_HostDeliversToLua(benchmark::State& st) {
    HostScripts& host = HostScripts::get();
    for (auto _ : st) {
        host.lua->doString("received, total = 0, 0");
        LoopbackServer server;
        CNetworkManager& net = CNetworkManager::Inst();
        net.Init();
        net.SendConnect("127.0.0.1", server.port);
        // Frames uncapped: drain the queue as the host's main loop does, until every message arrived.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (host.received() < LoopbackFrames && std::chrono::steady_clock::now() < deadline) {
            host.engine.step(0.0);
            net.Update();
        }
        net.CloseConnect();
    }
    if (host.received() != LoopbackFrames) st.SkipWithError("not every message arrived");
    st.SetItemsProcessed(st.iterations() * LoopbackFrames);
}
BENCHMARK(BM_Loopback_PlainClientReadsAndSplits)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Loopback_HostDeliversToLua)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- Lua field calls ----

ScriptState& luaState() {
    static ScriptState* state = [] {
        registerExposedClasses();
        auto* s = new ScriptState();
        s->exportTypes();
        s->doString(R"(
local N = 100000
local bytes = string.rep("\0\0\0\1", N)
function loopAbs(n) local abs = math.abs local s = 0 for i = 1, n do s = s + abs(-i) end return s end
function loopWriteRead(n)
  local w, r = ByteBuffer.New(), ByteBuffer.New(bytes)
  local s = 0
  for i = 1, n do w:WriteInt(i) s = s + r:ReadInt() end
  return s
end
)");
        return s;
    }();
    return *state;
}

constexpr int LuaCalls = 100000;

void luaLoop(benchmark::State& st, const char* fn) {
    ScriptFunction f = luaState().function(fn);
    for (auto _ : st) benchmark::DoNotOptimize(f.invoke<double>(LuaCalls));
    st.SetItemsProcessed(st.iterations() * LuaCalls);
}
[[maybe_unused]] void BM_LuaField_MathAbs(benchmark::State& st) { luaLoop(st, "loopAbs"); }
void BM_LuaField_WriteIntThenReadInt(benchmark::State& st) { luaLoop(st, "loopWriteRead"); }
#ifndef LUA_JITLIBNAME  // LuaJIT compiles math.abs inline: no baseline there
BENCHMARK(BM_LuaField_MathAbs)->ComputeStatistics("min", fastest);
#endif
BENCHMARK(BM_LuaField_WriteIntThenReadInt)->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
