#include "app/HostRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/CApp.h"
#include "app/CFrameworkUtils.h"
#include "app/HostSettings.h"
#include "hotupdate/StartupScene.h"
#include "native/NativeMessageRouter.h"
#include "platform/native/NativeMessages.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/native/DesktopNativeBridge.h"
#include "platform/engine/Engine.h"
#include "script/ExposedClasses.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::atomic<bool> stopRequested{false};

void onStopSignal(int) { stopRequested = true; }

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
        HostSettings settings = HostSettings::fromFile(options.dataDir + "/settings.json");
        if (options.updateUrl) settings.updateControlUrl = *options.updateUrl;
        if (options.hostActivityClass) settings.hostActivityClass = *options.hostActivityClass;
        engine.application.version = settings.appVersion;
        NativeBridge::install(std::make_unique<DesktopNativeBridge>(settings.hostActivityClass, options.nativeLog));
        HostSettings::install(std::move(settings));
        installNativeMessageRouter();

        const std::string content = CFrameworkUtils::AppContentPath();
        if (options.platform != PlatformId::Android && !fs::is_directory(content)) {
            Log::error("package content not found: " + content);
            return 1;
        }
        std::string sceneFile = options.dataDir + "/startup.json";
        auto scene = fs::exists(sceneFile) ? ObjectTemplate::fromFile(sceneFile)
                                           : ObjectTemplate::fromJson(defaultStartupScene(), "the built-in start-up scene");
        engine.loadScene(scene);
    } catch (const std::exception& e) {
        Log::error(std::string("cannot start: ") + e.what());
        return 1;
    }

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
        NativeMessages::deliverPending();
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
    Log::clearStatusLine();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    return 0;
}

}  // namespace tw
