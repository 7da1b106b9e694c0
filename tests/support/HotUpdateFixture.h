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

#include "platform/engine/Json.h"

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
    void makePackage(const std::string& version, const Files& files = {});

    // Publishes a resource set on the server: the control file naming `serverVersion`, and a
    // manifest of `files` (name -> content), each file served at the resource base URL.
    void publish(const std::string& controlText, const Files& files, const std::vector<std::string>& extraManifestLines = {});
    std::string control(const std::string& version, const std::string& lineEnd = "\n");

    void start(const std::string& appVersion = "1.0.0");

    CHotUpdateManager* manager();
    bool gameStarted() const { return CApp::Inst() && CApp::Inst()->isInitFramework; }

    // Steps frames of `dt` seconds, with a little real time for the server, until `done` holds.
    // Small default frames leave the 5-second check limit seconds of real time, also on a busy machine.
    template <class Pred>
    bool runUntil(Pred done, int maxFrames = 3000, double dt = 0.005) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            engine->step(dt);
            noteStatus();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    bool runUntilGameStarts(int maxFrames = 3000, double dt = 0.005);
    // Appends the progress text shown, when it changed, to `statuses`.
    void noteStatus();

    std::string stored(const std::string& name) const;
    bool hasEvent(const std::string& code) const { return std::find(events.begin(), events.end(), code) != events.end(); }
    int requestsFor(const std::string& path) const;
    bool loggedError(const std::string& fragment) const;
    // Notes errors, and the analytics codes among the messages sent to the Android side.
    void noteLog(LogLevel level, std::string_view text);

    TempDir data, persistent;
    std::string updatePublicKey;  // installed by start(); empty: unsigned updates
    std::optional<std::string> updateUrl;  // installed by start(); unset: the test server's control file
    HttpTestServer server;
    std::unique_ptr<Engine> engine;
    std::vector<std::string> events, errors, statuses;
    LogCapture capture{[this](LogLevel level, std::string_view text) { noteLog(level, text); }};
};

}  // namespace tw::test
