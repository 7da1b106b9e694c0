#pragma once
// The engine's per-process services that scripts and host code read: time, application, screen and
// input (Input.h).
#include <string>

#include <vector>

#include "platform/engine/Input.h"
#include "platform/engine/Log.h"

namespace tw {

struct Time {
    double deltaTime = 0;          // scaled, clamped to maximumDeltaTime
    double unscaledDeltaTime = 0;
    double time = 0;               // scaled game time since start-up
    double unscaledTime = 0;
    double timeScale = 1;
    double fixedDeltaTime = 0.02;
    double maximumDeltaTime = 1.0 / 3.0;
    double realtimeSinceStartup = 0;  // wall clock, whatever the frame times
    int frameCount = 0;
};

// The platform identities that path and update logic branch on.
enum class PlatformId { Android, IOS, WindowsEditor, MacEditor, Desktop };

struct Application {
    bool runInBackground = false;
    int targetFrameRate = 30;  // the mobile default until the game sets its own
    PlatformId platform = PlatformId::WindowsEditor;
    std::string dataPath;            // the application's data directory
    std::string persistentDataPath;  // the persistent writable data directory
    std::string version = "1.0.0";      // the installed application's version
    // A development run: the package source folder the game runs from, which then stands for both
    // the package content and its writable copy. Empty in a normal run.
    std::string developmentSource;
    std::string deviceModel = "desktop";
    std::string lastOpenedUrl;
    bool quitRequested = false;
    void quit() { quitRequested = true; }
    // Opens a page in the system's browser; the desktop host logs the address instead.
    void openURL(const std::string& url) {
        lastOpenedUrl = url;
        Log::info("open URL: " + url);
    }
};

struct Screen {
    static constexpr int NeverSleep = -1;
    static constexpr int SystemSetting = -2;
    int sleepTimeout = SystemSetting;
    int width = 1280;
    int height = 720;
};

}  // namespace tw
