// The version check against the update server and the download of changed files.
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "appcore/CFrameworkUtils.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace {

// Every request of the update is bounded: a server cannot make the host hold more than the cap in
// memory, stall it, or send it round a redirect loop.
WebRequestOptions updateRequest(std::int64_t cap, long stallSeconds) {
    WebRequestOptions o;
    o.maxBodyBytes = cap;
    o.lowSpeedBytes = CHotUpdateManager::LowSpeedBytes;
    o.lowSpeedSeconds = stallSeconds;
    o.maxRedirects = CHotUpdateManager::MaxRedirects;
    return o;
}

}  // namespace

FrameTask CHotUpdateManager::CheckUpdate() {
    hotResSize = 0;
    needUpdateList.clear();
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    const std::string localVersion = CFrameworkUtils::GetLocalVersion();
    serverVersionCode = localVersion;
    auto started = std::chrono::steady_clock::now();
    Log::info("Pellum 开始热更新");

    WebRequest control = WebRequest::get(updateControlUrl, {}, updateRequest(ControlFileCap, downloadStallSeconds));
    co_await control;
    if (isBreakHotupdate) co_return;
    if (control.failed()) {
        Log::error("request update_control.txt : " + control.error());
    } else {
        bool usable = true;
        if (signingOn()) {
            WebRequest signature =
                WebRequest::get(updateControlUrl + ".sig", {}, updateRequest(ControlFileCap, downloadStallSeconds));
            co_await signature;
            if (isBreakHotupdate) co_return;
            usable = signatureHolds(updateControlUrl, control.text(), signature);
        }
        if (usable) ResolveServerInfo(control.text());
    }

    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Log::info("Pellum check end " + std::to_string(seconds));
    Log::info("Pellum 本地版本号: " + localVersion);
    Log::info("Pellum 服务器版本： " + serverVersionCode);
    if (localVersion == serverVersionCode) {
        curState = HotUpdateState::HUS_Finished;
        co_return;
    }
    auto [localN, localD] = versionNumbers(localVersion);
    auto [serverN, serverD] = versionNumbers(serverVersionCode);
    if (serverN > localN) {
        OpenPopPanel(2);
        co_return;
    }
    if (!(serverN == localN && serverD > localD)) {
        curState = HotUpdateState::HUS_Finished;
        co_return;
    }

    if (rollback().isBad(serverVersionCode)) {
        Log::error("server version " + serverVersionCode + " was rolled back on this device; it is not downloaded again");
        curState = HotUpdateState::HUS_Finished;
        co_return;
    }

    std::vector<std::string> doubled;
    auto localFiles = readLocalManifest(readWholeFile(root + "files.txt"), doubled);
    for (const auto& name : doubled) Log::error("local files.txt names " + name + " twice; it is downloaded again");
    WebRequest manifest = WebRequest::get(hotResVersionUrl, {}, updateRequest(ManifestCap, downloadStallSeconds));
    co_await manifest;
    if (isBreakHotupdate) co_return;
    bool manifestUsable = !manifest.failed();
    if (!manifestUsable) {
        Log::error(hotResVersionUrl + " : " + manifest.error());
    } else if (signingOn()) {
        WebRequest signature =
            WebRequest::get(hotResVersionUrl + ".sig", {}, updateRequest(ControlFileCap, downloadStallSeconds));
        co_await signature;
        if (isBreakHotupdate) co_return;
        manifestUsable = signatureHolds(hotResVersionUrl, manifest.text(), signature);
    }
    if (manifestUsable) manifestUsable = manifestHolds(hotResVersionUrl, manifest.text());
    if (manifestUsable) {
        serverManifest_ = manifest.text();
        serverFileInfos = splitLines(serverManifest_);
        serverFiles_.clear();
        for (const auto& line : serverFileInfos) {
            if (line.find('|') == std::string::npos) continue;
            ManifestEntry e = parseServerLine(line);
            if (!isSafeStorageName(e.name)) {
                Log::error("refused a file name that leaves the storage: " + e.name);
                continue;
            }
            // The manifest itself is what was just fetched; it becomes the local one at the commit.
            if (e.name == "files.txt") continue;
            auto local = localFiles.find(e.name);
            if (local != localFiles.end() && local->second == e.md5) continue;
            needUpdateList.push_back(e.name);
            serverFiles_[e.name] = e;
            hotResSize = saturatingAdd(hotResSize, e.size);
        }
    }
    InitHotUpdate();
}

bool CHotUpdateManager::signatureHolds(const std::string& url, const std::string& bytes, const WebRequest& signature) const {
    if (signature.failed()) {
        Log::error(url + ": no signature (" + url + ".sig: " + signature.error() + "); the file is not used");
        return false;
    }
    if (!publicKey_ || !publicKey_->verifies(bytes, signature.text())) {
        Log::error(url + ": the signature does not match updatePublicKey; the file is not used");
        return false;
    }
    return true;
}

bool CHotUpdateManager::manifestHolds(const std::string& url, const std::string& text) const {
    std::string twice = nameListedTwice(text);
    if (twice.empty()) return true;
    Log::error(url + ": names " + twice + " twice; the file is not used");
    return false;
}

bool CHotUpdateManager::stagedSetHolds() {
    auto refuse = [](const std::string& why) {
        Log::error("the update is not committed: " + why);
        return false;
    };
    std::string twice = nameListedTwice(serverManifest_);
    if (!twice.empty()) return refuse("files.txt names " + twice + " twice");
    if (!signingOn()) return true;
    // The control file's signature covers the version it names, the manifest's the files; the
    // staged version.txt ties the two together, so that no older signed release passes for a
    // newer announced one.
    const std::string announced = trimmedVersion(serverVersionCode);
    try {
        const std::string local = trimmedVersion(CFrameworkUtils::GetLocalVersion());
        if (std::find(needUpdateList.begin(), needUpdateList.end(), "version.txt") == needUpdateList.end())
            return refuse("it leaves version.txt at " + local + ", and update_control.txt names " + announced);
        const std::string staged = trimmedVersion(staging().stagedText("version.txt"));
        if (staged != announced) return refuse("its version.txt is " + staged + ", and update_control.txt names " + announced);
        auto [stagedN, stagedD] = versionNumbers(staged);
        auto [localN, localD] = versionNumbers(local);
        if (stagedN != localN || stagedD <= localD)
            return refuse("its version.txt " + staged + " is not a newer revision than the local " + local);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    return true;
}

void CHotUpdateManager::ResolveServerInfo(const std::string& info) {
    if (info.empty()) return;
    auto lines = splitLines(info);
    PlatformId platform = engine().application.platform;
    std::size_t versionLine, urlLine;
    if (platform == PlatformId::Android || platform == PlatformId::WindowsEditor) {
        versionLine = 0;
        urlLine = 2;
    } else if (platform == PlatformId::IOS) {
        versionLine = 1;
        urlLine = 3;
    } else {
        Log::error("热更新地址:" + hotResVersionUrl);
        return;
    }
    if (lines.size() <= urlLine) throw std::runtime_error("update_control.txt has too few lines");
    serverVersionCode = lines[versionLine];
    std::string url = lines[urlLine];
    std::erase(url, '\r');
    hotResUrl = url;
    hotResVersionUrl = hotResUrl + "/files.txt";
    Log::error("热更新地址:" + hotResVersionUrl);
}

void CHotUpdateManager::InitHotUpdate() {
    if (!needUpdateList.empty()) {
        OnHotUpdateOkBtnClick();
        sendAnalyticsEvent("205");
    } else {
        curState = HotUpdateState::HUS_Finished;
    }
}

void CHotUpdateManager::OnHotUpdateOkBtnClick() {
    curHotUpdateNum = 0;
    curState = HotUpdateState::HUS_Updating;
    maxHotUpdateNum = static_cast<int>(needUpdateList.size());
    try {
        staging().prepare(serverVersionCode);
    } catch (const std::exception& e) {
        Log::error(std::string("cannot prepare the download: ") + e.what());
        HotUpdateFinish();
        return;
    }
    startTask(StartDownLoad(0));
}

namespace {

// One file of the download window, from its start to its turn to be counted.
struct Fetch {
    std::size_t index = 0;
    std::int64_t bytes = 0;  // what it holds of the window's byte bound while it runs
    std::unique_ptr<StagingWriter> writer;
    std::optional<WebRequest> request;  // declared after the writer it writes to: it ends first
    bool handled = false;               // verified and staged, or failed
    std::string error;                  // why it failed, logged when its turn comes
};

}  // namespace

FrameTask CHotUpdateManager::StartDownLoad(int startIndex) {
    using Clock = std::chrono::steady_clock;
    const auto budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(downloadFrameBudget));
    std::deque<Fetch> window;
    std::size_t next = static_cast<std::size_t>(std::max(startIndex, 0));
    std::int64_t bytesInFlight = 0;
    bool failed = false;

    auto begin = [&](std::size_t index) {
        Fetch f;
        f.index = index;
        const std::string& name = needUpdateList[index];
        const ManifestEntry& entry = serverFiles_[name];
        if (staging().hasVerified(name, entry.md5)) {
            f.handled = true;  // staged by an earlier attempt
            return f;
        }
        f.bytes = std::clamp<std::int64_t>(entry.size, 1, MaxBytesInFlight);
        try {
            f.writer = staging().write(name);
        } catch (const std::exception& e) {
            f.error = "cannot stage " + name + ": " + e.what();
            f.handled = true;
            return f;
        }
        // A file may be no larger than the manifest says; its body goes straight to the staging area.
        WebRequestOptions options = updateRequest(entry.size, downloadStallSeconds);
        options.bodySink = [writer = f.writer.get()](std::string_view piece) { writer->write(piece); };
        f.request = WebRequest::get(hotResUrl + "/" + encodeUrlPath(name), {}, options);
        return f;
    };
    // Downloaded code runs only when it is what the manifest announced.
    auto finish = [&](Fetch& f) {
        const std::string& name = needUpdateList[f.index];
        const std::string& md5 = serverFiles_[name].md5;
        if (!f.request->error().empty()) {
            f.error = f.request->url() + " : " + f.request->error();
        } else if (std::string got = f.writer->md5(); !sameDigest(got, md5)) {
            f.error = "downloaded " + name + " does not match files.txt: md5 " + got + ", expected " + md5;
        } else {
            try {
                f.writer->keep();
            } catch (const std::exception& e) {
                f.error = "cannot stage " + name + ": " + e.what();
            }
        }
        f.request.reset();
        f.writer.reset();
        f.handled = true;
    };

    // Files start in manifest order while the window has room for them.
    auto fill = [&] {
        while (!failed && next < needUpdateList.size() && window.size() < MaxFilesInFlight) {
            std::int64_t size = std::clamp<std::int64_t>(serverFiles_[needUpdateList[next]].size, 1, MaxBytesInFlight);
            if (!window.empty() && bytesInFlight + size > MaxBytesInFlight) break;
            window.push_back(begin(next++));
            bytesInFlight += window.back().bytes;
            if (window.back().handled && !window.back().error.empty()) failed = true;
        }
    };

    // The first requests go out now (also from the pop-up's button); answers are taken from the next frame on.
    fill();
    co_await NextFrame{};
    while (true) {
        const auto frameEnd = Clock::now() + budget;
        while (true) {
            fill();
            for (Fetch& f : window) {
                if (f.handled || !f.request->isDone()) continue;
                finish(f);
                bytesInFlight -= f.bytes;
                if (!f.error.empty()) failed = true;  // nothing more starts; the earlier files still finish
            }
            // Files are logged and counted in manifest order; the first failure ends the attempt.
            while (!window.empty() && window.front().handled) {
                Fetch& f = window.front();
                Log::info(needUpdateList[f.index]);
                if (!f.error.empty()) {
                    Log::error(f.error);
                    window.clear();  // the later transfers end here; what they staged is kept
                    OpenPopPanel(1);
                    co_return;
                }
                ++curHotUpdateNum;
                window.pop_front();
            }
            if (window.empty() && next >= needUpdateList.size()) {
                if (!stagedSetHolds()) {
                    staging().discard();
                    HotUpdateFinish();
                    co_return;
                }
                // A commit that cannot finish logs what it left out and keeps the old version: the game starts.
                UpdateStaging& set = staging();
                background_ = std::async(std::launch::async, [&set, this] { set.commit(needUpdateList, serverManifest_); });
                BackgroundDone committed{&background_, downloadFrameBudget};
                co_await committed;
                background_.get();
                HotUpdateFinish();
                co_return;
            }
            auto now = Clock::now();
            if (now >= frameEnd) break;
            engine().web().wait(std::chrono::duration<double>(frameEnd - now).count());
        }
        co_await NextFrame{};
    }
}

}  // namespace tw
