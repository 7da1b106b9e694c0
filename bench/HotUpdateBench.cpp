// Hot update costs, each against its baseline in the same run:
//   downloading 2,000 files of 1 KB from a loopback HTTP server (check, download, verify, stage,
//   commit)  vs  one curl command fetching the same list over one reused connection
//   extracting 5,000 small files with frames uncapped, ending with the one flush (syncfs) that makes
//   the copies durable before the storage is recorded as filled  vs  cp -r of the same tree
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/CApp.h"
#include "appcore/CFrameworkUtils.h"
#include "appcore/HostSettings.h"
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

// Runs a shipped game's start until the game starts; returns the frames it took.
long runHotUpdate(const fs::path& data, const fs::path& persistent, const std::string& controlUrl) {
    Engine engine;
    engine.application.dataPath = data.string();
    engine.application.persistentDataPath = persistent.string();
    engine.application.platform = PlatformId::WindowsEditor;
    registerExposedClasses();
    HostSettings settings;
    settings.updateControlUrl = controlUrl;
    HostSettings::install(settings);
    NativeBridge::install(std::make_unique<DesktopNativeBridge>(settings.hostActivityClass));
    engine.loadScene(ObjectTemplate::fromJson(defaultStartupScene(), "start-up scene"));
    long frames = 0;
    while (frames < 10000000) {
        engine.step(0.0);
        ++frames;
        if (CApp::Inst()) break;  // handed over: the game has started (or failed to)
    }
    return frames;
}

void makeGame(const fs::path& data, int extraFiles, const std::string& version) {
    writeFile(data / "StreamingAssets/lua/framework/luaMain.lua", "luaMain = {}");
    for (int i = 0; i < extraFiles; ++i) writeFile(data / "StreamingAssets/res" / std::to_string(i / 100) / (std::to_string(i) + ".txt"), kilobyte(i));
    packContent((data / "StreamingAssets").string(), version, TIDEWELL_RUNTIME_LUA_DIR);
}

constexpr int DownloadFiles = 2000;

struct UpdateServer {
    test::HttpTestServer server;
    UpdateServer() {
        std::string manifest;
        for (int i = 0; i < DownloadFiles; ++i) {
            std::string name = "res/d" + std::to_string(i) + ".bin";
            std::string content = kilobyte(i);
            server.set("/res/" + name, {200, content});
            manifest += name + "|" + CFrameworkUtils::Md5(content) + "|1024\n";
        }
        server.set("/res/files.txt", {200, manifest});
        server.set("/update_control.txt", {200, "1.0.0.5\n\n" + server.url("/res") + "\n\n"});
    }
};

void BM_Download_CurlOneConnection(benchmark::State& st) {
    UpdateServer update;
    fs::path out = scratch("curl");
    std::string config;
    for (int i = 0; i < DownloadFiles; ++i)
        config += "url = \"" + update.server.url("/res/res/d" + std::to_string(i) + ".bin") + "\"\noutput = \"" +
                  (out / ("d" + std::to_string(i) + ".bin")).string() + "\"\n";
    writeFile(out / "list.cfg", config);
    std::string command = "curl -s --config " + (out / "list.cfg").string();
    for (auto _ : st)
        if (std::system(command.c_str()) != 0) st.SkipWithError("curl failed");
    st.SetItemsProcessed(st.iterations() * DownloadFiles);
    fs::remove_all(out);
}

void BM_Download_HotUpdate(benchmark::State& st) {
    UpdateServer update;
    fs::path data = scratch("dl-data");
    makeGame(data, 0, "1.0.0.3");
    for (auto _ : st) {
        st.PauseTiming();
        fs::path persistent = scratch("persistent");  // one path: the script directory is fixed once
        runHotUpdate(data, persistent, "");  // extraction first, outside the measurement
        st.ResumeTiming();
        runHotUpdate(data, persistent, update.server.url("/update_control.txt"));
        st.PauseTiming();
        if (!fs::exists(persistent / "tidewell/res/d1999.bin")) st.SkipWithError("the download did not finish");
        fs::remove_all(persistent);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * DownloadFiles);
    fs::remove_all(data);
}
BENCHMARK(BM_Download_CurlOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download_HotUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int ExtractFiles = 5000;

void BM_Extract_CpR(benchmark::State& st) {
    fs::path data = scratch("cp-data");
    makeGame(data, ExtractFiles, "1.0.0.3");
    fs::path target = scratch("cp-target");
    std::string command = "cp -r " + (data / "StreamingAssets").string() + " " + (target / "copy").string();
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(target / "copy");
        st.ResumeTiming();
        if (std::system(command.c_str()) != 0) st.SkipWithError("cp failed");
    }
    st.SetItemsProcessed(st.iterations() * ExtractFiles);
    fs::remove_all(data);
    fs::remove_all(target);
}

void BM_Extract_HotUpdate(benchmark::State& st) {
    fs::path data = scratch("ex-data");
    makeGame(data, ExtractFiles, "1.0.0.3");
    for (auto _ : st) {
        st.PauseTiming();
        fs::path persistent = scratch("persistent");
        st.ResumeTiming();
        long frames = runHotUpdate(data, persistent, "");
        st.PauseTiming();
        st.counters["frames"] = static_cast<double>(frames);
        fs::remove_all(persistent);
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * ExtractFiles);
    fs::remove_all(data);
}
BENCHMARK(BM_Extract_CpR)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Extract_HotUpdate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
