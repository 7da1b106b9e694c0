// Networking costs, each against its baseline in the same run:
//   the cases of MessageCases.h (BM_Message/...): splitting, queueing and draining 1,000,000 frames
//       vs memcpy into fresh buffers; delivering 100,000 frames to a Lua handler vs a hand-written
//       delivery ("ratio" counter: the host's time over the yardstick's, both in every iteration)
//   the same 1,000,000 frames queued and drained by the manager (its lock, its two deques, its
//       dispatch)  vs  pushed to and popped from a plain deque with no lock
//   a loopback server writing 1,000,000 small frames, delivered to a Lua ProtocolManager.recieve
//       that reads one int  vs  a plain C++ client that only reads and splits the same stream
//   WriteInt then ReadInt from Lua  vs  a plain C function call (math.abs) from Lua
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

#include "MessageCases.h"
#include "net/CNetworkManager.h"
#include "platform/engine/Engine.h"
#include "platform/binding/ClassBinder.h"
#include "script/CLuaManager.h"
#include "app/ExposedClasses.h"
#include "support/Loopback.h"

namespace tw {
namespace {

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr int Frames = 1000000;
using bench::message::HostScripts;

// ---- queue and drain ----

void BM_Drain_PlainDequePop(benchmark::State& st) {
    for (auto _ : st) {
        std::deque<NetEvent> queue;
        bench::message::splitInReads(bench::message::stream(Frames, false), [&](std::vector<NetEvent>& frames) {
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
    for (auto _ : st) {
        bench::message::splitInReads(bench::message::stream(Frames, false), [&](std::vector<NetEvent>& frames) { manager.AddEvents(frames); });
        manager.Update();
    }
    st.SetItemsProcessed(st.iterations() * Frames);
}
BENCHMARK(BM_Drain_PlainDequePop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(BM_Drain_ManagerUpdate)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);

// ---- message path against its yardsticks ----
// Registered after the drain: the delivery case gives the host a script state, which a drain then calls.

[[maybe_unused]] const bool registered = [] {
    for (const auto& c : bench::message::cases()) {
        const int n = c.name == "delivery to Lua" ? 100000 : Frames;
        benchmark::RegisterBenchmark(("BM_Message/" + c.name).c_str(), [c, n](benchmark::State& st) { bench::timeCase(st, c, n); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->ComputeStatistics("min", fastest);
    }
    return true;
}();

// ---- loopback end to end ----

constexpr int LoopbackFrames = 1000000;

struct LoopbackServer {
    int listenFd = -1;
    int port = 0;
    std::thread thread;
    LoopbackServer() {
        listenFd = test::listenOnLoopback(port, 4);
        const auto& all = bench::message::stream(LoopbackFrames, true);  // made here, before the thread
        thread = std::thread([this, &all] {
            int c = ::accept(listenFd, nullptr, nullptr);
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
