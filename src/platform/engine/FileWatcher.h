#pragma once
// FileWatcher: reports the files that were written, created, moved in or deleted under a directory
// tree since the last poll. On Linux it uses inotify (a watch per directory; directories that appear
// later are watched as they appear; a queue overflow reports every file); elsewhere, or when asked
// or when inotify cannot be set up, it compares each file's modification time and size, scanning
// the tree at most once per poll interval. poll() never blocks. Each path comes back once per poll,
// relative to the root with '/' separators, however many times it changed.
// The watcher owns its inotify descriptor. Main thread only.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tw {

class FileWatcher {
public:
    enum class Mode { Automatic, Polling };

    explicit FileWatcher(std::string root, Mode mode = Mode::Automatic,
                         std::chrono::milliseconds pollInterval = std::chrono::milliseconds(250));
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    std::vector<std::string> poll();
    bool usesInotify() const { return fd_ >= 0; }
    const std::string& root() const { return root_; }

private:
    struct Stamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size;
        bool operator==(const Stamp&) const = default;
    };
    std::map<std::string, Stamp> scan() const;
    void watchTree(const std::string& relativeDir);
    std::vector<std::string> pollInotify();
    std::vector<std::string> pollScan();

    std::string root_;
    std::chrono::milliseconds interval_;
    std::chrono::steady_clock::time_point lastScan_;
    std::map<std::string, Stamp> stamps_;
    int fd_ = -1;
    std::map<int, std::string> watches_;  // watch descriptor -> directory relative to the root
};

}  // namespace tw
