#include "app/HostRunner.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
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
#include "platform/text/Font.h"
#include "platform/jnibridge/NativeMessages.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/audio/AudioSystem.h"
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


// One run of the host: start-up (settings, the Android bridge, the views, the profile and the first
// scene), the frame loop (deliveries, the engine's step, drawing and read-back, pacing) and shut-down
// (the quit notification, the profile written).
class HostRun {
public:
    explicit HostRun(const RunOptions& options) : options_(options) {}

    // False after logging why the run cannot start.
    bool start() {
        Engine& engine = engine_;
        engine.application.dataPath = options_.dataDir;
        engine.application.persistentDataPath = options_.persistentDir;
        engine.application.platform = options_.platform;
        if (options_.screenSize) std::tie(engine.screen.width, engine.screen.height) = *options_.screenSize;
        if (options_.seed) engine.random.setSeed(*options_.seed);
        registerExposedClasses();
        // The framework starts in CApp's Start hook: an error there (the entry script's, with its
        // traceback) is the start-up failure, reported once here and ending the run with status 1.
        engine.observeHookErrors([this](const char* hook, SceneComponent* component, const std::exception& e) {
            if (std::string_view(hook) != "Start" || !dynamic_cast<CApp*>(component)) return false;
            startFailed_ = true;
            Log::error(std::string("start-up failed: ") + e.what());
            return true;
        });
        try {
            installSettings();
            openViews();
            if (!options_.profileFile.empty()) {
                profile_ = std::make_unique<ProfileWriter>(options_.profileFile);
                engine.startProfiling().onFrame = [this](const FrameProfiler::Frame& f) { profile_->write(f); };
            }
            return loadFirstScene();
        } catch (const std::exception& e) {
            Log::error(std::string("cannot start: ") + e.what());
            return false;
        }
    }

    // Frames until the frame limit, a quit request, SIGINT or SIGTERM. False when drawing a frame or
    // the game's start failed.
    bool runFrames() {
        stopRequested = false;
        std::signal(SIGINT, onStopSignal);
        std::signal(SIGTERM, onStopSignal);
        auto last = Clock::now();
        for (long frame = 0; !options_.frames || frame < *options_.frames; ++frame) {
            if (stopping()) break;
            auto frameStart = Clock::now();
            double measured = std::chrono::duration<double>(frameStart - last).count();
            last = frameStart;
            FrameProfiler* profiler = engine_.profiler();
            if (profiler) profiler->beginFrame();
            if (dev_) dev_->poll();
            NativeMessages::deliverPending();
            if (window_) window_->pumpEvents(engine_);
            if (stopping()) break;
            engine_.step(options_.fixedDt ? *options_.fixedDt : (frame == 0 ? 0.0 : measured));
            if (!drawFrame(frame, profiler)) return false;
            if (profiler) profiler->endFrame();
            if (startFailed_) return false;
            if (options_.profileLua && !sampler_)
                if (ScriptState* state = CLuaManager::Inst().GetLuaState()) sampler_ = std::make_unique<LuaSampler>(*state);
            pace(frameStart);
        }
        return true;
    }

    void shutDown() {
        engine_.deliverApplicationQuit();
        Log::clearStatusLine();
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        if (profile_) finishProfile();
    }

private:
    using Clock = std::chrono::steady_clock;

    bool stopping() const { return stopRequested || engine_.application.quitRequested; }

    void installSettings() {
        HostSettings settings = HostSettings::fromFile(options_.dataDir + "/settings.json");
        if (options_.updateUrl) settings.updateControlUrl = *options_.updateUrl;
        if (options_.hostActivityClass) settings.hostActivityClass = *options_.hostActivityClass;
        settings.fixedFrameTime = options_.fixedDt.has_value();
        engine_.application.version = settings.appVersion;
        if (!settings.defaultFont.empty()) engine_.service<FontLibrary>().setDefaultFont(settings.defaultFont);
        // The environment's TIDEWELL_ANTIALIASING, when set, stands over settings.json's value.
        const bool fromEnvironment = std::getenv("TIDEWELL_ANTIALIASING") != nullptr;
        engine_.service<SceneGraphics>().quality.setAntiAliasing(fromEnvironment ? QualitySettings::startingAntiAliasing()
                                                                                 : settings.antiAliasing);
        NativeBridge::install(std::make_unique<DesktopNativeBridge>(settings.hostActivityClass, options_.nativeLog));
        HostSettings::install(std::move(settings));
        installNativeMessageRouter();
    }

    // Headless: an off-screen view. Else a window when a display is present. Else a renderer made on
    // first use, for a script's Camera.Render or ScreenShot.
    void openViews() {
        const std::string shaders = options_.dataDir + "/shaders";
        if (options_.headless) {
            view_ = std::make_unique<OffscreenView>(shaders);
            view_->attach(engine_);
            Log::info("headless rendering on " + view_->context().rendererName());
        } else if (WindowView::displayPresent()) {
            try {
                window_ = std::make_unique<WindowView>(engine_, "tidewell", shaders);
                Log::info("window of " + std::to_string(engine_.screen.width) + "x" + std::to_string(engine_.screen.height) + " open");
            } catch (const std::exception& e) {
                Log::error(std::string(e.what()) + "; running without a window");
            }
        }
        if (!view_ && !window_) onDemand_ = std::make_unique<OnDemandOffscreen>(engine_, shaders);
        // Sound goes to the output device beside a window; headless and windowless runs mix into
        // memory at the frames' pace (clips still play, advance and end).
        AudioSystem::setOutput(window_ ? AudioSystem::Output::Device : AudioSystem::Output::Loopback);
    }

    // The development scene for a run from source, else the package's start-up scene.
    bool loadFirstScene() {
        if (options_.devSourceDir) {
            const std::string& source = *options_.devSourceDir;
            if (auto problem = checkDevelopmentSource(source)) {
                Log::error(*problem);
                return false;
            }
            if (options_.runtimeScriptDir.empty()) {
                Log::error("development run: the binding's runtime scripts (tidewell/runtime.lua) were found neither in the "
                           "installation nor in the source tree");
                return false;
            }
            engine_.application.developmentSource = source;
            CLuaManager::Inst().extraSearchPath = {options_.runtimeScriptDir};
            Log::info("development run of " + source + ": scripts from " + source + "/lua, runtime scripts from " +
                      options_.runtimeScriptDir + "; no extraction, no update check; changed scripts are reloaded");
            dev_ = std::make_unique<DevSession>(source);
            engine_.loadScene(ObjectTemplate::fromJson(developmentScene(), "the development start-up scene"));
            return true;
        }
        const std::string content = CFrameworkUtils::AppContentPath();
        if (options_.platform != PlatformId::Android && !fs::is_directory(content)) {
            Log::error("package content not found: " + content);
            return false;
        }
        noteStaleCopy(engine_, options_.dataDir);
        std::string sceneFile = options_.dataDir + "/startup.json";
        auto scene = fs::exists(sceneFile) ? ObjectTemplate::fromFile(sceneFile)
                                           : ObjectTemplate::fromJson(defaultStartupScene(), "the built-in start-up scene");
        engine_.loadScene(scene);
        return true;
    }

    // Drawing and reading the frame back belong to the frame's time, in every mode that draws.
    bool drawFrame(long frame, FrameProfiler* profiler) {
        try {
            if (window_) {
                ProfileScope drawing(profiler, ProfileSection::Drawing);
                window_->render(engine_);
            }
            if (view_) {
                {
                    ProfileScope drawing(profiler, ProfileSection::Drawing);
                    view_->render(engine_);
                }
                if (!options_.framesOutDir.empty() && frame % std::max(1L, options_.framesOutEvery) == 0) {
                    ProfileScope readBack(profiler, ProfileSection::ReadBack);
                    char name[32];
                    std::snprintf(name, sizeof name, "frame-%06ld.png", frame + 1);
                    view_->writePng(options_.framesOutDir + "/" + name);
                }
            }
            return true;
        } catch (const std::exception& e) {
            Log::error(std::string("rendering failed: ") + e.what());
            return false;
        }
    }

    // Sleeps out the rest of the frame at the application's target frame rate (unless uncapped, or
    // a window's swaps wait for the display: QualitySettings.vSyncCount).
    void pace(Clock::time_point frameStart) {
        if (options_.uncapped || engine_.application.targetFrameRate <= 0) return;
        if (window_ && engine_.service<SceneGraphics>().quality.vSyncCount() > 0) return;  // the swap waits for the display
        std::this_thread::sleep_until(frameStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                                       1.0 / engine_.application.targetFrameRate)));
    }

    void finishProfile() {
        if (sampler_) {
            auto hot = sampler_->hottest(30);
            Log::info("hottest Lua functions by self time (" + std::to_string(sampler_->totalSamples()) + " samples, one per " +
                      sampler_->period() + "):");
            for (std::size_t i = 0; i < hot.size() && i < 10; ++i)
                Log::info("  " + std::to_string(hot[i].samples) + "  " + hot[i].name + "  " + hot[i].source + ":" +
                          std::to_string(hot[i].line));
            profile_->setLuaFunctions(std::move(hot), sampler_->totalSamples());
        }
        profile_->finish();
        Log::info("profile of " + std::to_string(profile_->frames()) + " frames written to " + options_.profileFile +
                  (sampler_ && profile_->format() == ProfileWriter::Format::Csv ? " and " + profile_->luaCsvPath() : ""));
    }

    const RunOptions& options_;
    // Torn down in reverse: the sampler and the profile first, the engine last.
    Engine engine_;
    std::unique_ptr<OffscreenView> view_;
    std::unique_ptr<WindowView> window_;
    std::unique_ptr<OnDemandOffscreen> onDemand_;
    bool startFailed_ = false;
    std::unique_ptr<DevSession> dev_;
    std::unique_ptr<ProfileWriter> profile_;
    std::unique_ptr<LuaSampler> sampler_;
};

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
    HostRun run(options);
    if (!run.start() || !run.runFrames()) return 1;
    run.shutDown();
    return 0;
}

}  // namespace tw
