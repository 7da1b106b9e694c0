#include "app/HostRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/CApp.h"
#include "app/CFrameworkUtils.h"
#include "platform/engine/Engine.h"
#include "script/ExposedClasses.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> stopRequested{false};

void onStopSignal(int) { stopRequested = true; }

// Until the hot update runs in front of the game, an empty writable storage gets a plain copy of
// the package's files so that the game can start.
void fillEmptyStorage(const std::string& content, const std::string& storage) {
    std::error_code ec;
    if (fs::exists(fs::path(storage) / "lua", ec)) return;
    fs::create_directories(storage);
    std::size_t copied = 0;
    for (const auto& entry : fs::recursive_directory_iterator(content)) {
        fs::path target = fs::path(storage) / fs::relative(entry.path(), content);
        if (entry.is_directory()) {
            fs::create_directories(target);
        } else if (entry.is_regular_file()) {
            fs::create_directories(target.parent_path());
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
            ++copied;
        }
    }
    Log::info("filled writable storage " + storage + " with " + std::to_string(copied) + " package files");
}

}  // namespace

PlatformId parsePlatformName(const std::string& name) {
    if (name == "android") return PlatformId::Android;
    if (name == "ios") return PlatformId::IOS;
    if (name == "editor") return PlatformId::WindowsEditor;
    if (name == "editor-macos") return PlatformId::MacEditor;
    if (name == "desktop") return PlatformId::Desktop;
    throw std::invalid_argument("unknown platform " + name + " (android, ios, editor, editor-macos, desktop)");
}

int runHost(const RunOptions& options) {
    Engine engine;
    engine.application.dataPath = options.dataDir;
    engine.application.persistentDataPath = options.persistentDir;
    engine.application.platform = options.platform;
    registerExposedClasses();

    try {
        const std::string content = CFrameworkUtils::AppContentPath();
        if (options.platform != PlatformId::Android) {
            if (!fs::is_directory(content)) {
                Log::error("package content not found: " + content);
                return 1;
            }
            fillEmptyStorage(content, CFrameworkUtils::ExternalResPath(false));
        }
    } catch (const std::exception& e) {
        Log::error(std::string("cannot prepare writable storage: ") + e.what());
        return 1;
    }

    SceneObject& appObject = engine.createObject("AppObject");
    appObject.setActive(false);
    appObject.addComponent<CApp>();
    appObject.setActive(true);

    stopRequested = false;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    bool startChecked = false;
    for (long frame = 0; !options.frames || frame < *options.frames; ++frame) {
        if (stopRequested || engine.application.quitRequested) break;
        auto frameStart = Clock::now();
        double measured = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        engine.step(options.fixedDt ? *options.fixedDt : (frame == 0 ? 0.0 : measured));
        if (!startChecked && CApp::Inst()) {
            startChecked = true;
            if (!CApp::Inst()->isInitFramework) {
                Log::error("start-up failed: the framework did not start");
                return 1;
            }
        }
        if (!options.uncapped && engine.application.targetFrameRate > 0)
            std::this_thread::sleep_until(frameStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                           1.0 / engine.application.targetFrameRate)));
    }
    engine.deliverApplicationQuit();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace tw
