// The version check against the update server: the control file, the server manifest and their
// signatures, the list of changed files, and the checks on a staged set before it is committed.
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "appcore/CFrameworkUtils.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"

namespace tw {
// Every request of the update is bounded: a server cannot make the host hold more than the cap in
// memory, stall it, or send it round a redirect loop.
WebRequestOptions CHotUpdateManager::updateRequest(std::int64_t cap, long stallSeconds) {
    // The cap and the stall time vary by caller: the control file and both signatures are fetched
    // under ControlFileCap, the manifest under ManifestCap. The speed floor and the redirect limit
    // are the same for each request.
    WebRequestOptions o;
    o.maxBodyBytes = cap;
    o.lowSpeedBytes = CHotUpdateManager::LowSpeedBytes;
    o.lowSpeedSeconds = stallSeconds;
    o.maxRedirects = CHotUpdateManager::MaxRedirects;
    return o;
}

// A coroutine with three kinds of ending: HUS_Finished when there is nothing to fetch, the panel
// of OpenPopPanel(2) when the server's N is higher, and InitHotUpdate when only D is higher.
// isBreakHotupdate is tested after each wait, because it can change while the coroutine is
// suspended, and a broken run must not go on to store results or change the state.
FrameTask CHotUpdateManager::CheckUpdate() {
    hotResSize = 0;
    needUpdateList.clear();
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    const std::string localVersion = CFrameworkUtils::GetLocalVersion();
    // Starting from the local version makes failure harmless: if the control file is missing,
    // unsigned while signing is on, empty or for another platform, the two versions stay equal and
    // the check ends as finished.
    serverVersionCode = localVersion;
    auto started = std::chrono::steady_clock::now();
    Log::info("Pellum 开始热更新");

    // Without an update server there is nothing to ask: the game starts with the files it has.
    if (updateControlUrl.empty()) {
        Log::info("no updateControlUrl is set: the update check is skipped");
    } else {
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
                // The signature is checked over the downloaded text before ResolveServerInfo
                // parses it, so an unverified file sets neither the version nor the download
                // address.
                usable = signatureHolds(updateControlUrl, control.text(), signature);
            }
            if (usable) ResolveServerInfo(control.text());
        }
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

    // ResolveServerInfo set this address together with the server version, so both come from the
    // same control file.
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
    if (manifestUsable) {
        // Reading the local manifest and comparing it with the server's takes milliseconds per
        // thousand files: it runs off the frame, and the frame logs what it found, in order.
        ManifestComparison found;
        // The thread holds references to found and manifest, which live in the coroutine's frame.
        // Both are declared before the future, so the future is destroyed first, and the
        // destructor of a std::async future waits for the thread. root is captured by copy.
        std::future<void> comparing = std::async(std::launch::async, [&found, &manifest, root] {
            found = compareManifests(readWholeFile(root + "files.txt"), manifest.text());
        });
        BackgroundDone compared{&comparing, patience(downloadFrameBudget)};
        co_await compared;
        // get() rethrows here what compareManifests threw on the thread, such as a bad size in a
        // server line. Without it the error would be lost.
        comparing.get();
        if (isBreakHotupdate) co_return;
        for (const auto& name : found.localTwice) Log::error("local files.txt names " + name + " twice; it is downloaded again");
        if (found.serverTwice) {
            Log::error(hotResVersionUrl + ": names " + *found.serverTwice + " twice; the file is not used");
        } else {
            for (const auto& name : found.refused) Log::error("refused a file name that leaves the storage: " + name);
            // These members are replaced together, from one comparison, so the stored text, the
            // change list, the entries and the byte total describe the same manifest. A name given
            // twice leaves them all untouched.
            serverManifest_ = manifest.text();
            serverFileInfos = std::move(found.lines);
            needUpdateList = std::move(found.changed);
            serverFiles_ = std::move(found.entries);
            hotResSize = found.bytes;
        }
    }
    InitHotUpdate();
}

// A failed download and a mismatch are logged apart but both mean false, and so does a missing
// publicKey_. The bytes must be passed exactly as received, since trimming or splitting them first
// would change what is verified.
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

// Each refusal is logged and returned as false. Without signing, only the duplicate check applies.
bool CHotUpdateManager::stagedSetHolds() {
    auto refuse = [](const std::string& why) {
        Log::error("the update is not committed: " + why);
        return false;
    };
    if (auto twice = nameListedTwice(serverManifest_)) return refuse("files.txt names " + *twice + " twice");
    if (!signingOn()) return true;
    // The control file's signature covers the version it names, the manifest's the files; the
    // staged version.txt ties the two together, so that no older signed release passes for a
    // newer announced one.
    const std::string announced = trimmedVersion(serverVersionCode);
    // Reading the staged file and parsing versions can throw; the catch turns that into a refusal,
    // so the caller gets one answer.
    try {
        const std::string local = trimmedVersion(CFrameworkUtils::GetLocalVersion());
        // needUpdateList holds only names whose md5 differs from the local one. If version.txt is
        // not among them, committing would change files and leave the old version number in place.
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
    // The URL line is always the later of the two, so this one test covers both reads: three lines
    // are needed for Android and the Windows editor, four for iOS.
    if (lines.size() <= urlLine) throw std::runtime_error("update_control.txt has too few lines");
    serverVersionCode = lines[versionLine];
    std::string url = lines[urlLine];
    // Splitting at "\n" leaves the "\r" of a CRLF file on the line, where it would end up in the
    // middle of the address once "/files.txt" is appended.
    std::erase(url, '\r');
    hotResUrl = url;
    hotResVersionUrl = hotResUrl + "/files.txt";
    Log::error("热更新地址:" + hotResVersionUrl);
}

}  // namespace tw
