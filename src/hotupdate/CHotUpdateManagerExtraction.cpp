// Extraction: on the first start of an installed version, the package's files are copied into the
// writable storage, each through a temporary file renamed into place, on a thread of their own at
// the disk's pace, while the frames show their count.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "appcore/CFrameworkUtils.h"
#include "hotupdate/CHotUpdateManager.h"
#include "hotupdate/Manifest.h"
#include "hotupdate/StorageFillRecord.h"
#include "native/NativeSdk.h"
#include "platform/engine/Engine.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/PackageArchive.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// Copies through "<target>.part", renamed over the target: a failed copy leaves the old file.
void copyAtomically(const std::string& from, const std::string& to) {
    std::string part = to + ".part";
    std::error_code ec;
    fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(part);
        throw std::runtime_error("cannot copy " + from + " to " + to + ": " + ec.message());
    }
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part);
        throw std::runtime_error("cannot move " + part + " into place: " + ec.message());
    }
}

}  // namespace

void CHotUpdateManager::startCheck() {
    // A set still on trial is not replaced: its start proves it or, failing, rolls it back to the
    // kept set, which a new commit would otherwise discard.
    if (rollback().unproven()) {
        Log::info("the last update has not yet got through the game's start; the check waits until it has");
        curState = HotUpdateState::HUS_Finished;
        return;
    }
    curState = HotUpdateState::HUS_Checking;
    hotIE = startTask(CheckUpdate());
}

void CHotUpdateManager::CheckExtractResource() {
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    std::error_code ec;
    bool filled = fs::is_directory(root, ec) && fs::is_directory(root + "lua/", ec) && fs::is_regular_file(root + "files.txt", ec) &&
                  prefs().GetString(PrefsKey) == engine().application.version;
    if (filled) {
        startCheck();
        return;
    }
    // The version is recorded only once every file has been copied: an extraction cut short
    // counts as not done at the next start.
    if (prefs().HasKey(PrefsKey)) prefs().DeleteKey(PrefsKey);
    // The package becomes the last good set: a kept set of the old storage must never return over it.
    rollback().drop();
    // "201" goes first: the extraction it announces may finish inside the task's first step.
    sendAnalyticsEvent("201");
    startTask(OnExtractResource());
}

bool CHotUpdateManager::packageInArchive() const { return engine().application.platform == PlatformId::Android; }

FrameTask CHotUpdateManager::OnExtractResource() {
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    const std::string content = CFrameworkUtils::AppContentPath();
    const bool inArchive = packageInArchive();
    copyFailed_ = false;
    // Clearing an old storage (it may hold thousands of files), the copies of the two list files and
    // the reading of the package's list run off the frame; the frame logs what failed. From an
    // archive the list files are fetched by the frame's requests and written between the two jobs.
    std::vector<std::string> errors;
    std::vector<std::string> lines;
    auto readList = [&lines, &errors, path = root + "files.txt"] {
        std::ifstream in(path, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        if (!in.eof() && in.fail()) errors.push_back("cannot read " + path);
    };
    {
        std::future<void> preparing = std::async(std::launch::async, [&, inArchive] {
            std::error_code ec;
            fs::remove_all(root, ec);
            fs::create_directories(root);
            if (inArchive) return;
            for (const char* name : {"files.txt", "version.txt"}) {
                try {
                    copyAtomically(content + name, root + name);
                } catch (const std::exception& e) {
                    errors.emplace_back(e.what());
                }
            }
            readList();
        });
        BackgroundDone prepared{&preparing, patience(extractFrameBudget)};
        co_await prepared;
        preparing.get();
    }
    if (inArchive) {
        for (const char* name : {"files.txt", "version.txt"}) {
            try {
                // The package's files lie inside the application archive: fetch, then write.
                WebRequest request = WebRequest::get(content + name);
                co_await request;
                if (request.failed()) throw std::runtime_error("cannot read " + request.url() + ": " + request.error());
                writeFileAtomically(root + name, request.text());
            } catch (const std::exception& e) {
                errors.emplace_back(e.what());
            }
        }
        std::future<void> reading = std::async(std::launch::async, readList);
        BackgroundDone read{&reading, patience(extractFrameBudget)};
        co_await read;
        reading.get();
    }
    for (const auto& error : errors) {
        Log::error(error);
        copyFailed_ = true;
    }
    filesNeedToCopy = std::move(lines);
    CopyInfoFileFinished();
}

void CHotUpdateManager::InitCopyData(int copyNum) {
    curState = HotUpdateState::HUS_Extracting;
    curCopyNum = 0;
    maxCopyNum = copyNum;
}

void CHotUpdateManager::CopyInfoFileFinished() {
    const std::string path = CFrameworkUtils::ExternalResPath(false) + "files.txt";
    InitCopyData(static_cast<int>(filesNeedToCopy.size()));
    if (filesNeedToCopy.empty()) {
        if (!fs::exists(path)) Log::error("the package has no files.txt: nothing to extract");
        CopyFinished();
        return;
    }
    startTask(CopyAtDiskPace());
}

namespace {

// Copies one file of the package into the storage; returns why it failed, or "".
std::string copyPackageFile(const std::string& infile, const std::string& outfile, bool inArchive) {
    try {
        if (inArchive) {
            // The package's files lie inside the application archive: read the entry, then write.
            std::string archive, entry;
            if (!splitJarUrl(infile, archive, entry)) throw std::runtime_error("cannot read " + infile + ": not a package URL");
            std::string bytes;
            try {
                bytes = readArchiveEntry(archive, entry);
            } catch (const std::exception& e) {
                throw std::runtime_error("cannot read " + infile + ": " + e.what());
            }
            writeFileAtomically(outfile, bytes, false);
        } else {
            copyAtomically(infile, outfile);
        }
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

// The copying thread of an extraction and what it shares with the frame: it copies the files the
// frame allows, in order, and notes the failures for the frame to log.
class ExtractionCopier {
public:
    ExtractionCopier(std::vector<std::string> names, std::string content, std::string root, bool inArchive)
        : names_(std::move(names)), content_(std::move(content)), root_(std::move(root)), inArchive_(inArchive),
          thread_([this] { run(); }) {}
    ~ExtractionCopier() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void allow(int count) {
        {
            std::lock_guard lock(mutex_);
            allowed_ = std::max(allowed_, count);
        }
        changed_.notify_all();
    }
    // Waits up to `seconds` until the allowed files are copied; returns how many are, and moves
    // the failures noted so far (by index, in order) to `failures`.
    int copied(double seconds, std::vector<std::pair<int, std::string>>& failures) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return copied_ >= allowed_; });
        for (auto& f : failures_) failures.push_back(std::move(f));
        failures_.clear();
        return copied_;
    }

    // Waits until every allowed file is copied; as copied().
    int copiedAll(std::vector<std::pair<int, std::string>>& failures) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return copied_ >= allowed_; });
        for (auto& f : failures_) failures.push_back(std::move(f));
        failures_.clear();
        return copied_;
    }

private:
    void run() {
        for (int i = 0; i < static_cast<int>(names_.size()); ++i) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || allowed_ > i; });
                if (stop_) return;
            }
            std::string name = manifestName(names_[static_cast<std::size_t>(i)]);
            std::string error;
            if (!isSafeStorageName(name)) {
                error = "refused a file name that leaves the storage: " + name;
            } else {
                std::error_code ec;
                fs::create_directories(fs::path(root_ + name).parent_path(), ec);
                error = copyPackageFile(content_ + name, root_ + name, inArchive_);
            }
            {
                std::lock_guard lock(mutex_);
                if (!error.empty()) failures_.emplace_back(i, std::move(error));
                copied_ = i + 1;
            }
            changed_.notify_all();
        }
    }
    const std::vector<std::string> names_;
    const std::string content_, root_;
    const bool inArchive_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = 0, copied_ = 0;  // guarded by mutex_
    bool stop_ = false;
    std::vector<std::pair<int, std::string>> failures_;
    std::thread thread_;  // last: it starts once the members it uses are made
};

}  // namespace

FrameTask CHotUpdateManager::CopyAtDiskPace() {
    co_await EndOfFrame{};  // the frame that starts the extraction shows "Decompression(0/N)"
    {
        // The copies run on their own thread; the frame shows their count in batches of copyStep
        // and logs their failures in order. A zero budget allows one batch a frame; copying a batch
        // per frame waits for the whole batch, however long the disk takes.
        ExtractionCopier copier(filesNeedToCopy, CFrameworkUtils::AppContentPath(), CFrameworkUtils::ExternalResPath(false),
                                packageInArchive());
        std::vector<std::pair<int, std::string>> failures;
        while (curCopyNum < maxCopyNum) {
            const bool oneBatch = framesWaitForWork || !(extractFrameBudget > 0);
            copier.allow(oneBatch ? std::min(curCopyNum + copyStep, maxCopyNum) : maxCopyNum);
            int copied = framesWaitForWork ? copier.copiedAll(failures) : copier.copied(extractFrameBudget, failures);
            for (auto& [index, error] : failures) {
                Log::error(error);
                copyFailed_ = true;
            }
            failures.clear();
            curCopyNum = copied == maxCopyNum ? copied : copied - copied % copyStep;
            if (curCopyNum < maxCopyNum) co_await NextFrame{};
        }
    }
    if (copyFailed_) {
        Log::error("extraction incomplete: the next start extracts again");
    } else {
        // The copies reach the disk before the storage is recorded as filled. The flush (it can
        // take a few hundred milliseconds on a busy disk) runs off the frame while the check and the
        // game go on; the record is written by the frame that first finds it done.
        engine().service<StorageFillRecord>().recordOnceFlushed(
            std::async(std::launch::async, [root = CFrameworkUtils::ExternalResPath(false)] { syncFileSystem(root); }),
            PrefsKey, engine().application.version);
    }
    startCheck();
    sendAnalyticsEvent("202");
}

void CHotUpdateManager::CopyMultipleFiles() {
    int end = std::min(curCopyNum + copyStep, static_cast<int>(filesNeedToCopy.size()));
    while (curCopyNum < end) CopyNextFile();
}

void CHotUpdateManager::CopyNextFile() {
    const std::string root = CFrameworkUtils::ExternalResPath(false);
    std::string name = manifestName(filesNeedToCopy[static_cast<std::size_t>(curCopyNum)]);
    if (!isSafeStorageName(name)) {
        Log::error("refused a file name that leaves the storage: " + name);
        CopyFileFinished();
        return;
    }
    std::error_code ec;
    fs::create_directories(fs::path(root + name).parent_path(), ec);
    Copy1File(CFrameworkUtils::AppContentPath() + name, root + name);
}

void CHotUpdateManager::Copy1File(const std::string& infile, const std::string& outfile) {
    if (std::string error = copyPackageFile(infile, outfile, packageInArchive()); !error.empty()) {
        Log::error(error);
        copyFailed_ = true;
    }
    CopyFileFinished();
}

// The pace task copies the next batch, and ends the extraction after the last one.
void CHotUpdateManager::CopyFileFinished() { ++curCopyNum; }

void CHotUpdateManager::CopyFinished() { startCheck(); }

}  // namespace tw
