// Hot update costs as players get them: every run is the host's real paced frame loop (`run` at
// the start-up screen's target frame rate, real frame times, profiled), each against its baseline
// in the same run:
//   downloading 2,000 files of 1 KB from a loopback HTTP server (check, download, verify, stage,
//   commit), counted over an equal-version start  vs  one curl command fetching the same list over
//   one reused connection
//   the same with 50 ms of latency per request, for 400 files  vs  the same curl
//   extracting 5,000 small files on a first start (ending with the flush that makes the copies
//   durable), counted over a start with the storage filled  vs  a copy of the same files that
//   flushes each one
// Each host run reports, from its profile, maxFrameMs, the longest frame's wall time (its work plus
// its budgeted waits and any time other load kept it off the processor), and maxFrameCpuMs, the
// most main-thread CPU time one frame took: the frame's host work.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/CApp.h"
#include "appcore/CFrameworkUtils.h"
#include "app/HostRunner.h"
#include "appcore/HostSettings.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/Log.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/PackageBuilder.h"
#include "hotupdate/StartupScene.h"
#include "platform/engine/Engine.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/jnibridge/DesktopNativeBridge.h"
#include "app/ExposedClasses.h"
#include "support/HttpTestServer.h"

namespace tw {
namespace {
namespace fs = std::filesystem;

fs::path scratch(const std::string& name) {
    fs::path p = fs::temp_directory_path() / ("tidewell-bench-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

std::string kilobyte(int i) {
    std::string s(1024, 'a' + static_cast<char>(i % 26));
    s.replace(0, std::to_string(i).size(), std::to_string(i));
    return s;
}

struct PacedRun {
    double seconds = 0;
    double maxFrameMs = 0;
    double maxFrameCpuMs = 0;
};

// Runs a shipped game's start in the real frame loop until the game starts (its start quits).
PacedRun runPaced(const fs::path& data, const fs::path& persistent, const std::string& controlUrl) {
    RunOptions options;
    options.dataDir = data.string();
    options.persistentDir = persistent.string();
    options.platform = PlatformId::WindowsEditor;
    options.updateUrl = controlUrl;
    options.frames = 100000;
    static int runs = 0;  // each run's profile is its own file (kept with TIDEWELL_BENCH_KEEP_PROFILE)
    options.profileFile = (persistent.parent_path() / (persistent.filename().string() + "-profile-" + std::to_string(++runs) + ".csv")).string();
    auto begin = std::chrono::steady_clock::now();
    if (runHost(options) != 0) throw std::runtime_error("the run failed");
    PacedRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::ifstream profile(options.profileFile);
    std::string line;
    std::getline(profile, line);  // the header
    while (std::getline(profile, line)) {
        // frame, start_ms, frame_ms, the sections..., cpu_ms
        auto first = line.find(','), second = line.find(',', first + 1), last = line.rfind(',');
        if (second == std::string::npos) continue;
        run.maxFrameMs = std::max(run.maxFrameMs, std::stod(line.substr(second + 1)));
        run.maxFrameCpuMs = std::max(run.maxFrameCpuMs, std::stod(line.substr(last + 1)));
    }
    if (!std::getenv("TIDEWELL_BENCH_KEEP_PROFILE")) fs::remove(options.profileFile);
    return run;
}

void makeGame(const fs::path& data, int extraFiles, const std::string& version) {
    writeFile(data / "StreamingAssets/lua/framework/luaMain.lua", "luaMain = {} function luaMain:start() Application.Quit() end");
    for (int i = 0; i < extraFiles; ++i) writeFile(data / "StreamingAssets/res" / std::to_string(i / 100) / (std::to_string(i) + ".txt"), kilobyte(i));
    packContent((data / "StreamingAssets").string(), version, TIDEWELL_RUNTIME_LUA_DIR);
}

constexpr int DownloadFiles = 2000;
constexpr int LatencyFiles = 400;
constexpr auto Latency = std::chrono::milliseconds(50);

struct UpdateServer {
    test::HttpTestServer server;
    int files;
    explicit UpdateServer(int files, std::chrono::milliseconds delay = {}) : files(files) {
        std::string manifest;
        for (int i = 0; i < files; ++i) {
            std::string name = "res/d" + std::to_string(i) + ".bin";
            std::string content = kilobyte(i);
            server.set("/res/" + name, {200, content, delay});
            manifest += name + "|" + CFrameworkUtils::Md5(content) + "|1024\n";
        }
        server.set("/res/files.txt", {200, manifest});
        server.set("/update_control.txt", {200, "1.0.0.5\n\n" + server.url("/res") + "\n\n"});
        server.set("/same/update_control.txt", {200, "1.0.0.3\n\n" + server.url("/res") + "\n\n"});
    }
};

void curlOneConnection(benchmark::State& st, int files, std::chrono::milliseconds delay) {
    UpdateServer update(files, delay);
    fs::path out = scratch("curl");
    std::string config;
    for (int i = 0; i < files; ++i)
        config += "url = \"" + update.server.url("/res/res/d" + std::to_string(i) + ".bin") + "\"\noutput = \"" +
                  (out / ("d" + std::to_string(i) + ".bin")).string() + "\"\n";
    writeFile(out / "list.cfg", config);
    std::string command = "curl -s --config " + (out / "list.cfg").string();
    for (auto _ : st)
        if (std::system(command.c_str()) != 0) st.SkipWithError("curl failed");
    st.counters["connections"] = update.server.connections();
    st.SetItemsProcessed(st.iterations() * files);
    fs::remove_all(out);
}

// Update time: a start that downloads, less a start whose versions are equal, both paced.
void pacedUpdate(benchmark::State& st, int files, std::chrono::milliseconds delay) {
    UpdateServer update(files, delay);
    fs::path data = scratch("dl-data");
    makeGame(data, 0, "1.0.0.3");
    double maxFrame = 0, maxFrameCpu = 0;
    for (auto _ : st) {
        fs::path persistent = scratch("persistent");
        runPaced(data, persistent, update.server.url("/same/update_control.txt"));  // extraction first
        PacedRun equal = runPaced(data, persistent, update.server.url("/same/update_control.txt"));
        PacedRun updating = runPaced(data, persistent, update.server.url("/update_control.txt"));
        if (!fs::exists(persistent / ("tidewell/res/d" + std::to_string(files - 1) + ".bin"))) st.SkipWithError("the download did not finish");
        st.SetIterationTime(std::max(0.0, updating.seconds - equal.seconds));
        maxFrame = std::max(maxFrame, updating.maxFrameMs);
        maxFrameCpu = std::max(maxFrameCpu, updating.maxFrameCpuMs);
        fs::remove_all(persistent);
    }
    st.counters["maxFrameMs"] = maxFrame;
    st.counters["maxFrameCpuMs"] = maxFrameCpu;
    st.counters["connections"] = update.server.connections();
    st.counters["peakOverlap"] = update.server.peakConcurrentRequests();
    st.SetItemsProcessed(st.iterations() * files);
    fs::remove_all(data);
}

void BM_Download_CurlOneConnection(benchmark::State& st) { curlOneConnection(st, DownloadFiles, {}); }
void BM_Download_HotUpdatePaced(benchmark::State& st) { pacedUpdate(st, DownloadFiles, {}); }
void BM_Latency_CurlOneConnection(benchmark::State& st) { curlOneConnection(st, LatencyFiles, Latency); }
void BM_Latency_HotUpdatePaced(benchmark::State& st) { pacedUpdate(st, LatencyFiles, Latency); }
BENCHMARK(BM_Download_CurlOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_HotUpdatePaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Latency_CurlOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Latency_HotUpdatePaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

constexpr int ExtractFiles = 5000;

// Copies every file of the package, flushing each one to disk before the next.
void copyFlushingEach(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(entry.path(), from);
        if (entry.is_directory()) {
            fs::create_directories(target);
            continue;
        }
        std::string bytes = readWholeFile(entry.path().string());
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || ::fsync(fd) != 0)
            throw std::runtime_error("cannot copy " + entry.path().string());
        ::close(fd);
    }
}

void BM_Extract_CopyFlushingEach(benchmark::State& st) {
    fs::path data = scratch("cp-data");
    makeGame(data, ExtractFiles, "1.0.0.3");
    fs::path target = scratch("cp-target");
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(target / "copy");
        st.ResumeTiming();
        copyFlushingEach(data / "StreamingAssets", target / "copy");
    }
    st.SetItemsProcessed(st.iterations() * ExtractFiles);
    fs::remove_all(data);
    fs::remove_all(target);
}

// Extraction time: a first start less a start with the storage filled, both paced.
void BM_Extract_HotUpdatePaced(benchmark::State& st) {
    UpdateServer update(0);
    fs::path data = scratch("ex-data");
    makeGame(data, ExtractFiles, "1.0.0.3");
    double maxFrame = 0, maxFrameCpu = 0;
    for (auto _ : st) {
        fs::path persistent = scratch("persistent");
        PacedRun first = runPaced(data, persistent, update.server.url("/same/update_control.txt"));
        PacedRun filled = runPaced(data, persistent, update.server.url("/same/update_control.txt"));
        st.SetIterationTime(std::max(0.0, first.seconds - filled.seconds));
        maxFrame = std::max(maxFrame, first.maxFrameMs);
        maxFrameCpu = std::max(maxFrameCpu, first.maxFrameCpuMs);
        fs::remove_all(persistent);
    }
    st.counters["maxFrameMs"] = maxFrame;
    st.counters["maxFrameCpuMs"] = maxFrameCpu;
    st.SetItemsProcessed(st.iterations() * ExtractFiles);
    fs::remove_all(data);
}
BENCHMARK(BM_Extract_CopyFlushingEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_HotUpdatePaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
    tw::Log::setStderrEnabled(false);  // a line per downloaded file
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
