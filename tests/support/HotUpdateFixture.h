#pragma once
// A shipped game's start as tests drive it: a packed package in a temporary data directory, a
// persistent directory, an update server on 127.0.0.1 and the built-in start-up scene. It records
// the analytics codes sent to the Android side and the error log.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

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
#include "support/TempDir.h"

namespace tw::test {

class HotUpdateFixture : public ::testing::Test {
protected:
    using Files = std::map<std::string, std::string>;

    // The package: an entry script that notes its start, the runtime scripts, and `files`.
    void makePackage(const std::string& version, const Files& files = {}) {
        std::filesystem::remove_all(data.path() / "StreamingAssets");
        data.write("StreamingAssets/lua/framework/luaMain.lua", "luaMain = {} function luaMain:start() print('game started') end");
        for (const auto& [name, content] : files) data.write("StreamingAssets/" + name, content);
        packContent(data.str() + "/StreamingAssets", version, TIDEWELL_RUNTIME_LUA_DIR);
    }

    // Publishes a resource set on the server: the control file naming `serverVersion`, and a
    // manifest of `files` (name -> content), each file served at the resource base URL.
    void publish(const std::string& controlText, const Files& files, const std::vector<std::string>& extraManifestLines = {}) {
        server.set("/update_control.txt", {200, controlText});
        std::string manifest;
        for (const auto& [name, content] : files) {
            manifest += name + "|" + CFrameworkUtils::Md5(content) + "|" + std::to_string(content.size()) + "\n";
            server.set("/res/" + name, {200, content});
        }
        for (const auto& line : extraManifestLines) manifest += line + "\n";
        server.set("/res/files.txt", {200, manifest});
    }
    std::string control(const std::string& version, const std::string& lineEnd = "\n") {
        return version + lineEnd + "9.9.9.9" + lineEnd + server.url("/res") + lineEnd + "https://example.invalid/ios" + lineEnd;
    }

    void start(const std::string& appVersion = "1.0.0") {
        engine.reset();
        engine = std::make_unique<Engine>();
        engine->application.dataPath = data.str();
        engine->application.persistentDataPath = persistent.str();
        engine->application.platform = PlatformId::WindowsEditor;
        engine->application.version = appVersion;
        registerExposedClasses();
        HostSettings settings;
        settings.updateControlUrl = updateUrl.value_or(server.url("/update_control.txt"));
        settings.downloadPageUrl = "https://example.invalid/download";
        settings.appVersion = appVersion;
        settings.updatePublicKey = updatePublicKey;
        HostSettings::install(settings);
        NativeBridge::install(std::make_unique<DesktopNativeBridge>(settings.hostActivityClass));
        engine->loadScene(ObjectTemplate::fromJson(defaultStartupScene(), "start-up scene"));
        events.clear();
        statuses.clear();
    }

    CHotUpdateManager* manager() {
        SceneObject* o = nullptr;
        for (const auto& root : engine->roots())
            if (root->name() == "HotUpdate") o = root.get();
        return o ? o->getComponent<CHotUpdateManager>() : nullptr;
    }
    bool gameStarted() const { return CApp::Inst() && CApp::Inst()->isInitFramework; }

    // Steps frames of `dt` seconds, with a little real time for the server, until `done` holds.
    // Small default frames leave the 5-second check limit seconds of real time, also on a busy machine.
    template <class Pred>
    bool runUntil(Pred done, int maxFrames = 3000, double dt = 0.005) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine->step(dt);
            if (auto* m = manager(); m && m->progressTxt) {
                const std::string& s = m->progressTxt->text;
                if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    bool runUntilGameStarts(int maxFrames = 3000, double dt = 0.005) {
        return runUntil([&] { return gameStarted(); }, maxFrames, dt);
    }

    std::string stored(const std::string& name) const {
        std::ifstream in(persistent.path() / "tidewell" / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    bool hasEvent(const std::string& code) const { return std::find(events.begin(), events.end(), code) != events.end(); }
    int requestsFor(const std::string& path) const {
        int n = 0;
        for (const auto& r : server.requests())
            if (r.path == path) ++n;
        return n;
    }
    bool loggedError(const std::string& fragment) const {
        for (const auto& e : errors)
            if (e.find(fragment) != std::string::npos) return true;
        return false;
    }

    TempDir data, persistent;
    std::string updatePublicKey;  // installed by start(); empty: unsigned updates
    std::optional<std::string> updateUrl;  // installed by start(); unset: the test server's control file
    HttpTestServer server;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> events, errors, statuses;
    LogCapture capture{[this](LogLevel level, std::string_view text) {
        if (level == LogLevel::Error) errors.emplace_back(text);
        if (text.substr(0, 2) != "{\"") return;
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (!j.is_discarded() && j.value("method", "") == "umCustomEvent") events.push_back(j.value("arg", ""));
    }};
};

}  // namespace tw::test
