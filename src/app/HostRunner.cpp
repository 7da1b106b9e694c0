#include "app/HostRunner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <tuple>

#include "app/CApp.h"
#include "appcore/CFrameworkUtils.h"
#include "app/DevRun.h"
#include "appcore/HostSettings.h"
#include "app/ProfileWriter.h"
#include "app/StaleCopyCheck.h"
#include "hotupdate/StartupScene.h"
#include "app/NativeMessageRouter.h"
#include "platform/jnibridge/NativeMessages.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/jnibridge/DesktopNativeBridge.h"
#include "platform/engine/Engine.h"
#include "platform/engine/PrefsStore.h"
#include "platform/gpu/OffscreenView.h"
#include "platform/gpu/WindowView.h"
#include "platform/binding/LuaSampler.h"
#include "script/CLuaManager.h"
#include "app/ExposedClasses.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// A run with neither a window nor --headless draws no frames, yet a script's Camera.Render or
// ScreenShot still needs a renderer: this one makes an off-screen view on first use. It is the
// engine's render backend for as long as it lives.
class OnDemandOffscreen : public RenderBackend {
public:
    OnDemandOffscreen(Engine& engine, std::string shaderFolder) : engine_(engine), shaderFolder_(std::move(shaderFolder)) {
        engine_.service<SceneGraphics>().backend = this;
    }
    ~OnDemandOffscreen() override {
        view_.reset();
        if (engine_.service<SceneGraphics>().backend == this) engine_.service<SceneGraphics>().backend = nullptr;
    }
    void renderCamera(const Camera& camera) override { view().sceneRenderer()->renderCamera(camera); }
    PixelImage readPixels(const RenderTexture& target) override { return view().sceneRenderer()->readPixels(target); }

private:
    OffscreenView& view() {
        if (!view_) {
            view_ = std::make_unique<OffscreenView>(shaderFolder_);
            view_->attach(engine_);
            engine_.service<SceneGraphics>().backend = this;
        }
        return *view_;
    }
    Engine& engine_;
    std::string shaderFolder_;
    std::unique_ptr<OffscreenView> view_;
};

std::atomic<bool> stopRequested{false};

void onStopSignal(int) { stopRequested = true; }

void noteStaleCopy(const Engine& engine, const std::string& dataDir) {
    if (engine.application.platform == PlatformId::Android) return;
    PrefsStore prefs(engine.application.persistentDataPath + "/tidewell-prefs.json");
    auto notice = staleCopyNotice(CFrameworkUtils::AppContentPath(), CFrameworkUtils::ExternalResPath(false),
                                  prefs.GetString("shouldCopyPersistent"), engine.application.version,
                                  dataDir + "/settings.json");
    if (notice) Log::error(*notice);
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
    if (options.screenSize) std::tie(engine.screen.width, engine.screen.height) = *options.screenSize;
    registerExposedClasses();
    std::unique_ptr<OffscreenView> view;
    std::unique_ptr<WindowView> window;
    std::unique_ptr<OnDemandOffscreen> onDemand;
    // The framework starts in CApp's Start hook: an error there (the entry script's, with its
    // traceback) is the start-up failure, reported once here and ending the run with status 1.
    bool startFailed = false;
    engine.observeHookErrors([&startFailed](const char* hook, SceneComponent* component, const std::exception& e) {
        if (std::string_view(hook) != "Start" || !dynamic_cast<CApp*>(component)) return false;
        startFailed = true;
        Log::error(std::string("start-up failed: ") + e.what());
        return true;
    });
    std::unique_ptr<DevSession> dev;
    std::unique_ptr<ProfileWriter> profile;
    std::unique_ptr<LuaSampler> sampler;

    try {
        HostSettings settings = HostSettings::fromFile(options.dataDir + "/settings.json");
        if (options.updateUrl) settings.updateControlUrl = *options.updateUrl;
        if (options.hostActivityClass) settings.hostActivityClass = *options.hostActivityClass;
        engine.application.version = settings.appVersion;
        NativeBridge::install(std::make_unique<DesktopNativeBridge>(settings.hostActivityClass, options.nativeLog));
        HostSettings::install(std::move(settings));
        installNativeMessageRouter();
        if (options.headless) {
            view = std::make_unique<OffscreenView>(options.dataDir + "/shaders");
            view->attach(engine);
            Log::info("headless rendering on " + view->context().rendererName());
        } else if (WindowView::displayPresent()) {
            try {
                window = std::make_unique<WindowView>(engine, "tidewell", options.dataDir + "/shaders");
                Log::info("window of " + std::to_string(engine.screen.width) + "x" + std::to_string(engine.screen.height) + " open");
            } catch (const std::exception& e) {
                Log::error(std::string(e.what()) + "; running without a window");
            }
        }
        if (!view && !window) onDemand = std::make_unique<OnDemandOffscreen>(engine, options.dataDir + "/shaders");

        if (!options.profileFile.empty()) {
            profile = std::make_unique<ProfileWriter>(options.profileFile);
            engine.startProfiling().onFrame = [&profile](const FrameProfiler::Frame& f) { profile->write(f); };
        }
        if (options.devSourceDir) {
            const std::string& source = *options.devSourceDir;
            if (auto problem = checkDevelopmentSource(source)) {
                Log::error(*problem);
                return 1;
            }
            if (options.runtimeScriptDir.empty()) {
                Log::error("development run: the binding's runtime scripts (tidewell/runtime.lua) were found neither in the "
                           "installation nor in the source tree");
                return 1;
            }
            engine.application.developmentSource = source;
            CLuaManager::Inst().extraSearchPath = {options.runtimeScriptDir};
            Log::info("development run of " + source + ": scripts from " + source + "/lua, runtime scripts from " +
                      options.runtimeScriptDir + "; no extraction, no update check; changed scripts are reloaded");
            dev = std::make_unique<DevSession>(source);
            engine.loadScene(ObjectTemplate::fromJson(developmentScene(), "the development start-up scene"));
        } else {
            const std::string content = CFrameworkUtils::AppContentPath();
            if (options.platform != PlatformId::Android && !fs::is_directory(content)) {
                Log::error("package content not found: " + content);
                return 1;
            }
            noteStaleCopy(engine, options.dataDir);
            std::string sceneFile = options.dataDir + "/startup.json";
            auto scene = fs::exists(sceneFile) ? ObjectTemplate::fromFile(sceneFile)
                                               : ObjectTemplate::fromJson(defaultStartupScene(), "the built-in start-up scene");
            engine.loadScene(scene);
        }
    } catch (const std::exception& e) {
        Log::error(std::string("cannot start: ") + e.what());
        return 1;
    }

    stopRequested = false;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);

    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    for (long frame = 0; !options.frames || frame < *options.frames; ++frame) {
        if (stopRequested || engine.application.quitRequested) break;
        auto frameStart = Clock::now();
        double measured = std::chrono::duration<double>(frameStart - last).count();
        last = frameStart;
        FrameProfiler* profiler = engine.profiler();
        if (profiler) profiler->beginFrame();
        if (dev) dev->poll();
        NativeMessages::deliverPending();
        if (window) window->pumpEvents(engine);
        if (stopRequested || engine.application.quitRequested) break;
        engine.step(options.fixedDt ? *options.fixedDt : (frame == 0 ? 0.0 : measured));
        if (profiler) profiler->endFrame();
        if (window) {
            try {
                window->render(engine);
            } catch (const std::exception& e) {
                Log::error(std::string("rendering failed: ") + e.what());
                return 1;
            }
        }
        if (view) {
            try {
                view->render(engine);
                if (!options.framesOutDir.empty() && frame % std::max(1L, options.framesOutEvery) == 0) {
                    char name[32];
                    std::snprintf(name, sizeof name, "frame-%06ld.png", frame + 1);
                    view->writePng(options.framesOutDir + "/" + name);
                }
            } catch (const std::exception& e) {
                Log::error(std::string("rendering failed: ") + e.what());
                return 1;
            }
        }
        if (startFailed) return 1;
        if (options.profileLua && !sampler)
            if (ScriptState* state = CLuaManager::Inst().GetLuaState()) sampler = std::make_unique<LuaSampler>(*state);
        if (!options.uncapped && engine.application.targetFrameRate > 0)
            std::this_thread::sleep_until(frameStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                           1.0 / engine.application.targetFrameRate)));
    }
    engine.deliverApplicationQuit();
    Log::clearStatusLine();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (profile) {
        if (sampler) {
            auto hot = sampler->hottest(30);
            Log::info("hottest Lua functions by self time (" + std::to_string(sampler->totalSamples()) + " samples, one per " +
                      sampler->period() + "):");
            for (std::size_t i = 0; i < hot.size() && i < 10; ++i)
                Log::info("  " + std::to_string(hot[i].samples) + "  " + hot[i].name + "  " + hot[i].source + ":" +
                          std::to_string(hot[i].line));
            profile->setLuaFunctions(std::move(hot), sampler->totalSamples());
        }
        profile->finish();
        Log::info("profile of " + std::to_string(profile->frames()) + " frames written to " + options.profileFile +
                  (sampler && profile->format() == ProfileWriter::Format::Csv ? " and " + profile->luaCsvPath() : ""));
    }
    return 0;
}

}  // namespace tw
