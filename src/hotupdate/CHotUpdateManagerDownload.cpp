// The download of changed files: a window of requests in flight, each body streamed into the
// staging area with its md5 computed on the way and verified against the server manifest, counted
// in manifest order, and the staged set committed in one journaled step.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <deque>
#include <future>
#include <filesystem>
#include <mutex>
#include <optional>

#include <asio/post.hpp>

#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"
#include "platform/iopool/IoPool.h"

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
    startTask(PrepareAndDownload());
}

// Preparing the staging area may remove a large set staged for another version and flushes its
// marker: it runs off the frame.
FrameTask CHotUpdateManager::PrepareAndDownload() {
    std::string error;
    UpdateStaging& set = staging();
    std::future<void> preparing = std::async(std::launch::async, [&set, &error, version = serverVersionCode] {
        try {
            set.prepare(version);
        } catch (const std::exception& e) {
            error = e.what();
        }
    });
    BackgroundDone prepared{&preparing, patience(downloadFrameBudget)};
    co_await prepared;
    preparing.get();
    if (!error.empty()) {
        Log::error("cannot prepare the download: " + error);
        HotUpdateFinish();
        co_return;
    }
    startTask(StartDownLoad(0));
}

namespace {

// The verification and staging of one downloaded file, done on the I/O pool: its digest is checked
// against the manifest, then its part file is written, closed and renamed to its staged name, and
// the finished request is let go there too. With `kept` set it only checks whether an earlier
// attempt already staged the file with its manifest md5 (reading a large file is no frame's work).
struct Staging {
    std::unique_ptr<StagingWriter> writer;
    std::optional<WebRequest> request;
    std::string name, md5;
    const UpdateStaging* kept = nullptr;
    bool verified = false;  // with kept: staged already; read once done is seen
    std::string error;      // why it failed; read once done is seen
    std::atomic<bool> done{false};

    void run() {
        if (kept) {
            verified = kept->hasVerified(name, md5);
            done.store(true, std::memory_order_release);
            return;
        }
        try {
            if (std::string got = writer->md5(); !sameDigest(got, md5)) {
                error = "downloaded " + name + " does not match files.txt: md5 " + got + ", expected " + md5;
            } else {
                writer->keep();
            }
        } catch (const std::exception& e) {
            error = "cannot stage " + name + ": " + e.what();
        }
        writer.reset();  // an unkept part is removed here, off the frame
        request.reset();
        done.store(true, std::memory_order_release);
    }
};

// Runs the stagings on two threads and lets the frame wait for the next one to finish.
class StagingPool {
public:
    // Hands over the finished bodies of one pass over the window: a pass's worth costs the frame
    // one hand-over, not one a file.
    void post(std::vector<std::shared_ptr<Staging>>& jobs) {
        if (jobs.empty()) return;
        pending_ += jobs.size();
        asio::post(pool_.context(), [this, jobs = std::move(jobs)] {
            for (const auto& job : jobs) job->run();
            {
                std::lock_guard lock(mutex_);
                finished_ += jobs.size();
            }
            changed_.notify_all();
        });
        jobs.clear();
    }
    // Called when a finished job has been taken.
    void taken() { --pending_; }
    std::size_t pending() const { return pending_; }
    // Waits up to `seconds` for a job to finish after the last wait.
    void wait(double seconds) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return finished_ != seen_; });
        seen_ = finished_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t finished_ = 0, seen_ = 0;  // guarded by mutex_
    std::size_t pending_ = 0;              // the frame's count of jobs not yet taken
    IoPool pool_{2};  // last: its threads are joined before the members they use go away
};

// One file of the download window, from its start to its turn to be counted.
struct Fetch {
    std::size_t index = 0;
    std::int64_t bytes = 0;  // what it holds of the window's byte bound while it runs
    std::shared_ptr<Staging> staging;   // the writer the body streams into, then its verification
    std::optional<WebRequest> request;  // declared after the writer it writes to: it ends first
    bool checking = false;              // the pool looks for what an earlier attempt staged
    bool posted = false;                // its staging runs on the pool
    bool handled = false;               // verified and staged, or failed
    std::string error;                  // why it failed, logged when its turn comes
};

}  // namespace

FrameTask CHotUpdateManager::StartDownLoad(int startIndex) {
    using Clock = std::chrono::steady_clock;
    const auto budget = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(downloadFrameBudget));
    // Declared before the window: the window's requests end first, then the pool's threads are
    // joined (a staging not yet run is dropped with its part file), so a retry never meets them.
    auto stagings = std::make_unique<StagingPool>();
    std::deque<Fetch> window;
    std::size_t next = static_cast<std::size_t>(std::max(startIndex, 0));
    std::int64_t bytesInFlight = 0;
    bool failed = false;
    std::vector<std::shared_ptr<Staging>> ready;  // finished bodies to hand to the pool

    // Starts the transfer of f's file, its body streaming into a fresh part file.
    auto request = [&](Fetch& f) {
        const std::string& name = needUpdateList[f.index];
        const ManifestEntry& entry = serverFiles_[name];
        f.staging = std::make_shared<Staging>();
        f.staging->name = name;
        f.staging->md5 = entry.md5;
        try {
            f.staging->writer = staging().write(name);
        } catch (const std::exception& e) {
            f.error = "cannot stage " + name + ": " + e.what();
            f.staging.reset();
            f.handled = true;
            return;
        }
        // A file may be no larger than the manifest says; its body goes straight to the staging area.
        WebRequestOptions options = updateRequest(entry.size, downloadStallSeconds);
        options.bodySink = [writer = f.staging->writer.get()](std::string_view piece) { writer->write(piece); };
        f.request = WebRequest::get(hotResUrl + "/" + encodeUrlPath(name), {}, options);
    };
    auto begin = [&](std::size_t index) {
        Fetch f;
        f.index = index;
        const std::string& name = needUpdateList[index];
        const ManifestEntry& entry = serverFiles_[name];
        f.bytes = std::clamp<std::int64_t>(entry.size, 1, MaxBytesInFlight);
        // A fresh staging area holds nothing to look for (a look-up costs a file system call).
        if (staging().keptEarlierFiles()) {
            f.staging = std::make_shared<Staging>();
            f.staging->name = name;
            f.staging->md5 = entry.md5;
            f.staging->kept = &staging();
            f.checking = true;
            ready.push_back(f.staging);
            return f;
        }
        request(f);
        return f;
    };
    // Downloaded code runs only when it is what the manifest announced: a finished body is
    // verified and staged on the pool, and handled once that is done.
    auto advance = [&](Fetch& f) {
        if (f.handled) return;
        if (f.checking) {
            if (!f.staging->done.load(std::memory_order_acquire)) return;
            stagings->taken();
            f.checking = false;
            const bool staged = f.staging->verified;
            f.staging.reset();
            if (!staged) {
                request(f);  // not staged before: fetched now, or failed at once
                if (!f.handled) return;
            }
            f.handled = true;
            bytesInFlight -= f.bytes;
            if (!f.error.empty()) failed = true;
            return;
        }
        if (f.posted) {
            if (!f.staging->done.load(std::memory_order_acquire)) return;
            f.error = std::move(f.staging->error);
            stagings->taken();
        } else {
            if (!f.request->isDone()) return;
            if (f.request->error().empty()) {
                f.staging->request = std::move(f.request);
                f.request.reset();
                f.posted = true;
                ready.push_back(f.staging);
                return;
            }
            f.error = f.request->url() + " : " + f.request->error();
            f.request.reset();
        }
        f.staging.reset();
        f.handled = true;
        bytesInFlight -= f.bytes;
        if (!f.error.empty()) failed = true;  // nothing more starts; the earlier files still finish
    };

    // Files start in manifest order while the window has room for them and the frame has time.
    auto fill = [&](Clock::time_point until) {
        while (!failed && next < needUpdateList.size() && window.size() < MaxFilesInFlight) {
            std::int64_t size = std::clamp<std::int64_t>(serverFiles_[needUpdateList[next]].size, 1, MaxBytesInFlight);
            if (!window.empty() && bytesInFlight + size > MaxBytesInFlight) break;
            window.push_back(begin(next++));
            bytesInFlight += window.back().bytes;
            if (window.back().handled) {
                bytesInFlight -= window.back().bytes;
                if (!window.back().error.empty()) failed = true;
            }
            if (Clock::now() >= until) break;
        }
    };

    // The first requests go out now (also from the pop-up's button), in what is left of this frame's
    // budget; answers are taken from the next frame on.
    const double spent = engine().realtimeNow() - engine().time.realtimeSinceStartup;
    fill(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(std::clamp(downloadFrameBudget - spent, 0.0, downloadFrameBudget))));
    co_await NextFrame{};
    while (true) {
        const auto frameEnd = Clock::now() + budget;
        while (true) {
            std::size_t looked = 0;
            for (Fetch& f : window) {
                advance(f);
                if (++looked % 32 == 0 && Clock::now() >= frameEnd) break;
            }
            stagings->post(ready);
            // Files are logged and counted in manifest order; the first failure ends the attempt.
            while (!window.empty() && window.front().handled && Clock::now() < frameEnd) {
                Fetch& f = window.front();
                Log::info(needUpdateList[f.index]);
                if (!f.error.empty()) {
                    Log::error(f.error);
                    window.clear();    // the later transfers end here; what they staged is kept
                    stagings.reset();  // and the stagings under way finish
                    OpenPopPanel(1);
                    co_return;
                }
                ++curHotUpdateNum;
                window.pop_front();
            }
            if (window.empty() && next >= needUpdateList.size()) {
                stagings.reset();
                // The staged set's checks (they read the whole manifest) and the commit run off the
                // frame. A set that fails them is discarded; a commit that cannot finish logs what it
                // left out and keeps the old version: the game starts either way.
                UpdateStaging& set = staging();
                background_ = std::async(std::launch::async, [&set, this] {
                    if (stagedSetHolds())
                        set.commit(needUpdateList, serverManifest_);
                    else
                        set.discard();
                });
                BackgroundDone committed{&background_, patience(downloadFrameBudget)};
                co_await committed;
                background_.get();
                HotUpdateFinish();
                co_return;
            }
            fill(frameEnd);
            auto now = Clock::now();
            if (now >= frameEnd) break;
            double left = std::chrono::duration<double>(frameEnd - now).count();
            bool transferring = std::any_of(window.begin(), window.end(), [](const Fetch& f) { return f.request.has_value(); });
            if (transferring) {
                engine().web().wait(left);
            } else if (stagings->pending() > 0) {
                stagings->wait(left);
            }
        }
        co_await NextFrame{};
    }
}

}  // namespace tw
