// Networking costs, each against its baseline in the same run:
//   splitting 1,000,000 frames of 16-byte bodies fed in 8192-byte reads, queueing them and draining
//       the queue (which frees them)  vs  memcpy of the same bodies into fresh buffers of their sizes
//       (freed when the next iteration clears them)
//   a loopback server writing 1,000,000 small frames, delivered to a Lua ProtocolManager.recieve
//       that reads one int  vs  a plain C++ client that only reads and splits the same stream
//   WriteInt then ReadInt from Lua  vs  a plain C function call (math.abs) from Lua
//   the manager's drain of 1,000,000 queued events (taken one at a time under the queue lock)
//       vs popping the same events from a plain deque with no lock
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
                batch.push_back({0, ByteBuffer::received(body, size)});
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

// ---- drain ----

constexpr int DrainEvents = 1000000;

std::vector<NetEvent> drainBatch() {
    std::vector<NetEvent> batch;
    batch.reserve(DrainEvents);
    // Code 7 is dropped by the dispatch: what is measured is taking events out of the queue.
    for (int i = 0; i < DrainEvents; ++i) batch.push_back({7, std::make_shared<ByteBuffer>()});
    return batch;
}

void BM_Drain_PlainDequePop(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<NetEvent> batch = drainBatch();
        std::deque<NetEvent> queue(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        st.ResumeTiming();
        long seen = 0;
        while (!queue.empty()) {
            NetEvent event = std::move(queue.front());
            queue.pop_front();
            seen += event.code;
        }
        benchmark::DoNotOptimize(seen);
    }
    st.SetItemsProcessed(st.iterations() * DrainEvents);
}

void BM_Drain_ManagerUpdate(benchmark::State& st) {
    CNetworkManager manager;
    for (auto _ : st) {
        st.PauseTiming();
        std::vector<NetEvent> batch = drainBatch();
        manager.AddEvents(batch);
        st.ResumeTiming();
        manager.Update();
    }
    st.SetItemsProcessed(st.iterations() * DrainEvents);
}
BENCHMARK(BM_Drain_PlainDequePop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Drain_ManagerUpdate)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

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
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tidewell-bench-" + std::to_string(::getpid()));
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
    Engine engine;
    engine.application.persistentDataPath = dir.string();
    registerExposedClasses();
    CLuaManager::Inst().InitStart();
    ScriptState& lua = *CLuaManager::Inst().GetLuaState();
    auto received = [&] {
        lua.pushGlobal("received");
        long n = static_cast<long>(lua_tonumber(lua.L(), -1));
        lua_pop(lua.L(), 1);
        return n;
    };
    for (auto _ : st) {
        lua.doString("received, total = 0, 0");
        LoopbackServer server;
        CNetworkManager& net = CNetworkManager::Inst();
        net.Init();
        net.SendConnect("127.0.0.1", server.port);
        // Frames uncapped: drain the queue as the host's main loop does, until every message arrived.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (received() < LoopbackFrames && std::chrono::steady_clock::now() < deadline) {
            engine.step(0.0);
            net.Update();
        }
        net.CloseConnect();
    }
    if (received() != LoopbackFrames) st.SkipWithError("not every message arrived");
    st.SetItemsProcessed(st.iterations() * LoopbackFrames);
    fs::remove_all(dir);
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
