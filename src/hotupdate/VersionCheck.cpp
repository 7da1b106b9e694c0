// The version check against the update server and the download of changed files.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CFrameworkUtils.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"

namespace tw {
namespace {

// A × 1000000 + B × 10000 + C × 100 and D of "A.B.C.D". Throws for a missing or unparsable number.
std::pair<long long, long long> versionNumbers(const std::string& version) {
    std::vector<long long> parts;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::size_t used = 0;
        long long v = 0;
        try {
            v = std::stoll(part, &used);
        } catch (const std::exception&) {
            throw std::invalid_argument("version " + version + " has a number that does not parse");
        }
        // stoll stops at the first character it can't use, so the rest of the part is checked
        // here: trailing white space passes, but "3a" throws.
        for (std::size_t k = used; k < part.size(); ++k)
            if (!std::isspace(static_cast<unsigned char>(part[k])))
                throw std::invalid_argument("version " + version + " has a number that does not parse");
        parts.push_back(v);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() < 4) throw std::invalid_argument("version " + version + " lacks a number");
    return {parts[0] * 1000000 + parts[1] * 10000 + parts[2] * 100, parts[3]};
}

}  // namespace

FrameTask CHotUpdateManager::CheckUpdate() {
    // Both totals build up during the check, so a repeated check has to start from zero and an
    // empty list.
    hotResSize = 0;
    needUpdateList.clear();
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    const std::string localVersion = CFrameworkUtils::GetLocalVersion();
    // Until the server answers, its version counts as the local one. A failed request, an empty
    // answer or a platform without its own lines therefore ends in the equal case below, and the
    // game goes on without an update.
    serverVersionCode = localVersion;
    auto started = std::chrono::steady_clock::now();
    Log::info("Pellum 开始热更新");

    WebRequest control = WebRequest::get(updateControlUrl);
    co_await control;
    // The flag can change while the request is pending, so it is tested after each wait, before
    // the answer is used. This exit leaves curState as it was.
    if (isBreakHotupdate) co_return;
    if (control.failed())
        Log::error("request update_control.txt : " + control.error());
    else
        ResoveServerInfo(control.text());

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

    auto localFiles = readLocalManifest(readWholeFile(root + "files.txt"));
    WebRequest manifest = WebRequest::get(hotResVersionUrl);
    co_await manifest;
    if (isBreakHotupdate) co_return;
    if (manifest.failed()) {
        Log::error(hotResVersionUrl + " : " + manifest.error());
    } else {
        serverFileInfos = splitLines(manifest.text());
        serverMd5_.clear();
        for (const auto& line : serverFileInfos) {
            if (line.find('|') == std::string::npos) continue;
            ManifestEntry e = parseServerLine(line);
            // The name later becomes part of the download URL and the key for staging, so it is
            // tested before it can enter needUpdateList.
            if (!isSafeStorageName(e.name)) {
                Log::error("refused a file name that leaves the storage: " + e.name);
                continue;
            }
            auto local = localFiles.find(e.name);
            // A file is skipped only if both name and digest match the local manifest; a new name
            // or a changed digest queues it.
            if (local != localFiles.end() && local->second == e.md5) continue;
            needUpdateList.push_back(e.name);
            serverMd5_[e.name] = e.md5;
            hotResSize += e.size;
        }
    }
    // This also runs after a failed manifest request. The list is then still empty, so
    // InitHotUpdate sets the finished state.
    InitHotUpdate();
}

void CHotUpdateManager::ResoveServerInfo(const std::string& info) {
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
    // urlLine is the larger index in both cases, so this one test covers both reads below.
    if (lines.size() <= urlLine) throw std::runtime_error("update_control.txt has too few lines");
    serverVersionCode = lines[versionLine];
    std::string url = lines[urlLine];
    // A carriage return left over from a Windows line ending would otherwise sit in the middle of
    // every address built from this one.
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
    // Staging is prepared for the server version before the task starts, because StartDownLoad
    // asks it at once which files it already holds.
    staging().prepare(serverVersionCode);
    startTask(StartDownLoad(0));
}

// Fetches the queued files one after another. The first request error or digest mismatch opens
// panel 1 and ends the task before the commit; files staged until then are found again through
// hasVerified.
FrameTask CHotUpdateManager::StartDownLoad(int startIndex) {
    for (std::size_t i = static_cast<std::size_t>(startIndex); i < needUpdateList.size(); ++i) {
        // Name and digest are copied into the coroutine, so they stay valid across the wait below
        // even if the list is rebuilt.
        const std::string name = needUpdateList[i];
        const std::string md5 = serverMd5_[name];
        Log::info(name);
        if (!staging().hasVerified(name, md5)) {
            WebRequest request = WebRequest::get(hotResUrl + "/" + name);
            co_await request;
            if (!request.error().empty()) {
                Log::error(request.error());
                OpenPopPanel(1);
                co_return;
            }
            // Downloaded code runs only when it is what the manifest announced.
            std::string got = CFrameworkUtils::Md5(request.text());
            if (!sameDigest(got, md5)) {
                Log::error("downloaded " + name + " does not match files.txt: md5 " + got + ", expected " + md5);
                OpenPopPanel(1);
                co_return;
            }
            staging().stage(name, request.text());
        }
        // Files that were already staged count as well, so the number reaches maxHotUpdateNum
        // after a full run from index 0.
        ++curHotUpdateNum;
    }
    // Reached only when each file from startIndex on is staged with a matching digest, so no
    // partial set is committed from here.
    staging().commit(needUpdateList);
    HotUpdateFinish();
}

}  // namespace tw
