// The download of changed files: a window of requests in flight, each body streamed into the
// staging area with its md5 computed on the way and verified against the server manifest, counted
// in manifest order, and the staged set committed in one journaled step.
#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>

#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"

namespace tw {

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
