#pragma once
// HostSettings: the settings that live outside the code, read from "settings.json" in the
// application's data directory and overridable on the command line:
//   hostActivityClass  the Java class whose static methods the analytics and ad wrappers call
//   updateControlUrl   where the update server's "update_control.txt" lies
//   downloadPageUrl    the application's download page, opened by the new-version pop-up
//   appVersion         the installed application's version (A.B.C), which extraction is keyed on
//   updatePublicKey    the base64 of the 32-byte Ed25519 key that signs updates; when set, only
//                      signed control files and manifests are used and a bad update is rolled back
//   defaultFont        the font of labels that name none, as Text.font takes it (a file relative to
//                      the package's StreamingAssets folder, a path or an installed family); empty:
//                      the package's fonts/default.ttf (or .otf), else DejaVu Sans
//   maxFrameBytes      the largest message body the game connection accepts (a number, 1 to
//                      536870911; default 16 MiB): a longer frame ends the connection
//   antiAliasing       samples per pixel of the frames (0 for none, 2, 4 or 8; default 4): the
//                      starting value of QualitySettings.antiAliasing
// One more comes from the command line only:
//   fixedFrameTime     the run gives every frame a fixed time (`run --fixed-dt`): its frames are
//                      simulated, so start-up work that otherwise keeps to a wall-clock budget per
//                      frame does a fixed amount per frame instead, and frame N shows the same thing
//                      on a loaded machine as on an idle one
// The running host installs one set; code reads it through current().
#include <cstddef>
#include <string>

namespace tw {

struct HostSettings {
    std::string hostActivityClass = "com.example.tidewell.HostActivity";
    std::string updateControlUrl;
    std::string downloadPageUrl;
    std::string appVersion = "1.0.0";
    std::string updatePublicKey;
    std::string defaultFont;
    std::size_t maxFrameBytes = 16 * 1024 * 1024;
    int antiAliasing = 4;
    bool fixedFrameTime = false;

    // Reads `path` over the defaults; a missing file keeps them. Throws std::runtime_error naming
    // the file when it is not a JSON object of strings (maxFrameBytes a number in range, antiAliasing 0, 2, 4 or 8) or
    // updatePublicKey is not a key.
    static HostSettings fromFile(const std::string& path);
    static const HostSettings& current();
    static void install(HostSettings settings);
};

}  // namespace tw
