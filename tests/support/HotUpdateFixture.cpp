/*
 * Lays out a packed game on disk and an update on the local server, boots an engine on both, and
 * collects what the game logs and shows while a test steps it. The package and the published files
 * come first, then start(), then the run functions, which need the engine that start() creates.
 * Log lines reach noteLog through the capture member, while progress texts are sampled after each
 * stepped frame.
 */
#include "support/HotUpdateFixture.h"

#include <fstream>
#include <sstream>

namespace tw::test {

void HotUpdateFixture::makePackage(const std::string& version, const Files& files) {
    // An earlier package goes first, so none of its files end up in the new one.
    std::filesystem::remove_all(data.path() / "StreamingAssets");
    data.write("StreamingAssets/lua/framework/luaMain.lua", "luaMain = {} function luaMain:start() print('game started') end");
    for (const auto& [name, content] : files) data.write("StreamingAssets/" + name, content);
    packContent(data.str() + "/StreamingAssets", version, TIDEWELL_RUNTIME_LUA_DIR);
}

void HotUpdateFixture::publish(const std::string& controlText, const Files& files,
                               const std::vector<std::string>& extraManifestLines) {
    server.set("/update_control.txt", {200, controlText});
    std::string manifest;
    // A file "lua/a.lua" holding "abc" becomes the line "lua/a.lua|", its MD5 digest, then "|3".
    for (const auto& [name, content] : files) {
        manifest += name + "|" + CFrameworkUtils::Md5(content) + "|" + std::to_string(content.size()) + "\n";
        server.set("/res/" + name, {200, content});
    }
    // These lines go in verbatim and no file is served for them, so a test can list entries the
    // server does not have.
    for (const auto& line : extraManifestLines) manifest += line + "\n";
    server.set("/res/files.txt", {200, manifest});
}

std::string HotUpdateFixture::control(const std::string& version, const std::string& lineEnd) {
    return version + lineEnd + "9.9.9.9" + lineEnd + server.url("/res") + lineEnd + "https://example.invalid/ios" + lineEnd;
}

void HotUpdateFixture::start(const std::string& appVersion) {
    // The old engine is destroyed before the next is built; a plain assignment would have both
    // alive for a moment.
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
    // Each start has its own events and statuses, but `errors` is kept, so loggedError() also
    // finds errors from earlier starts.
    events.clear();
    statuses.clear();
}

CHotUpdateManager* HotUpdateFixture::manager() {
    SceneObject* o = nullptr;
    for (const auto& root : engine->roots())
        if (root->name() == "HotUpdate") o = root.get();
    return o ? o->getComponent<CHotUpdateManager>() : nullptr;
}

bool HotUpdateFixture::runUntilGameStarts(int maxFrames, double dt) {
    return runUntil([&] { return gameStarted(); }, maxFrames, dt);
}

void HotUpdateFixture::noteStatus() {
    if (auto* m = manager(); m && m->progressTxt) {
        const std::string& s = m->progressTxt->text;
        // Only a repeat of the last text is dropped: A, A, B, A is kept as A, B, A.
        if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
    }
}

std::string HotUpdateFixture::stored(const std::string& name) const {
    std::ifstream in(persistent.path() / "tidewell" / name, std::ios::binary);
    std::stringstream text;
    // A file that cannot be opened yields an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

int HotUpdateFixture::requestsFor(const std::string& path) const {
    int n = 0;
    for (const auto& r : server.requests())
        if (r.path == path) ++n;
    return n;
}

bool HotUpdateFixture::loggedError(const std::string& fragment) const {
    for (const auto& e : errors)
        if (e.find(fragment) != std::string::npos) return true;
    return false;
}

void HotUpdateFixture::noteLog(LogLevel level, std::string_view text) {
    if (level == LogLevel::Error) errors.emplace_back(text);
    if (text.substr(0, 2) != "{\"") return;
    // Parsing without exceptions lets a log line that merely looks like JSON be ignored.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (!j.is_discarded() && j.value("method", "") == "umCustomEvent") events.push_back(j.value("arg", ""));
}

}  // namespace tw::test
