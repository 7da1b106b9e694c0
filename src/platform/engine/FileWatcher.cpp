/*
 * Finds changed files under a root in one of two ways, and the constructor settles which for the
 * object's lifetime: a valid fd_ means inotify, otherwise poll() compares scans. The inotify path
 * drains the kernel's queue and uses watches_ to turn a watch descriptor and a bare name into a
 * path relative to the root. The scanning path compares a new scan with the stamps_ kept from the
 * last one. Both return sorted names without duplicates.
 */
#include "platform/engine/FileWatcher.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include "platform/engine/Log.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// An empty `dir` stands for the root, so its entries get no leading slash: ("", "a") gives "a" and
// ("a", "b") gives "a/b".
std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

}  // namespace

FileWatcher::FileWatcher(std::string root, Mode mode, std::chrono::milliseconds pollInterval)
    : root_(std::move(root)), interval_(pollInterval) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
#ifdef __linux__
    if (mode == Mode::Automatic) {
        // Non-blocking mode is what lets pollInotify read until the queue is empty and then return
        // instead of waiting.
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0) {
            watchTree("");
            return;
        }
        Log::error(std::string("inotify is unavailable (") + std::strerror(errno) + "): changes are found by polling");
    }
#else
    (void)mode;
#endif
    // The baseline for the first comparison: files that exist already are not reported as new.
    stamps_ = scan();
    lastScan_ = std::chrono::steady_clock::now();
}

FileWatcher::~FileWatcher() {
#ifdef __linux__
    if (fd_ >= 0) ::close(fd_);
#endif
}

std::map<std::string, FileWatcher::Stamp> FileWatcher::scan() const {
    std::map<std::string, Stamp> out;
    std::error_code ec;
    fs::recursive_directory_iterator it(root_, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Errors of one file are kept apart from `ec`, so a file that vanishes between listing and
        // reading its stamp is skipped without ending the walk.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        auto time = it->last_write_time(fileEc);
        auto size = fileEc ? 0 : it->file_size(fileEc);
        if (fileEc) continue;
        out[fs::relative(it->path(), root_, fileEc).generic_string()] = Stamp{time, size};
    }
    return out;
}

std::vector<std::string> FileWatcher::poll() { return fd_ >= 0 ? pollInotify() : pollScan(); }

std::vector<std::string> FileWatcher::pollScan() {
    auto now = std::chrono::steady_clock::now();
    // An early call leaves stamps_ alone, so changes made meanwhile are still found by the next
    // real scan.
    if (now - lastScan_ < interval_) return {};
    lastScan_ = now;
    auto current = scan();
    std::vector<std::string> changed;
    for (const auto& [name, stamp] : current) {
        auto old = stamps_.find(name);
        if (old == stamps_.end() || !(old->second == stamp)) changed.push_back(name);
    }
    // Names known before and absent now were deleted. They cannot repeat a name from the loop
    // above, which takes names only from the new scan.
    for (const auto& [name, stamp] : stamps_)
        if (!current.count(name)) changed.push_back(name);
    stamps_ = std::move(current);
    std::sort(changed.begin(), changed.end());
    return changed;
}

#ifdef __linux__

void FileWatcher::watchTree(const std::string& relativeDir) {
    const std::string full = join(root_, relativeDir);
    // IN_CLOSE_WRITE reports a file when its writer closes it, not at each write. IN_ONLYDIR makes
    // the call fail if the path is no longer a directory.
    int wd = inotify_add_watch(fd_, full.c_str(),
                               IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ONLYDIR);
    if (wd < 0) {
        Log::error("cannot watch " + full + ": " + std::strerror(errno));
        return;
    }
    // Adding a watch for a directory already watched returns the same descriptor, so after a
    // rename inside the tree this replaces the old path with the new one.
    watches_[wd] = relativeDir;
    std::error_code ec;
    for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code dirEc;
        // Links are not followed, so a link to a parent directory cannot make the recursion
        // endless.
        if (it->is_directory(dirEc) && !it->is_symlink(dirEc)) watchTree(join(relativeDir, it->path().filename().string()));
    }
}

std::vector<std::string> FileWatcher::pollInotify() {
    std::set<std::string> changed;
    bool overflow = false;
    alignas(inotify_event) char buffer[16 * 1024];
    while (true) {
        ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // Events vary in length: a header, then `len` bytes of name. Stepping on before the
            // checks below lets each `continue` reach the next event.
            p += sizeof(inotify_event) + event->len;
            if (event->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            // The kernel sends this once a watch has ended, for example when its directory was
            // deleted, so the entry is dropped.
            if (event->mask & IN_IGNORED) {
                watches_.erase(event->wd);
                continue;
            }
            auto dir = watches_.find(event->wd);
            // An event without a name concerns the watched directory itself, not an entry in it.
            if (dir == watches_.end() || event->len == 0) continue;
            std::string name = join(dir->second, event->name);
            if (event->mask & IN_ISDIR) {
                // A directory moved or made in: watch it and report what it already holds.
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    // Watching comes before listing: a file written between the two steps is
                    // caught by one or the other, and the set folds double finds into one.
                    watchTree(name);
                    std::error_code ec;
                    for (fs::recursive_directory_iterator it(join(root_, name), ec), end; !ec && it != end; it.increment(ec))
                        if (it->is_regular_file(ec)) changed.insert(fs::relative(it->path(), root_, ec).generic_string());
                }
                continue;
            }
            // A file made empty and not yet written reports again at its close.
            if (event->mask & IN_CREATE) continue;
            changed.insert(name);
        }
    }
    if (overflow) {
        Log::error("too many file changes at once: every script under " + root_ + " is checked");
        // The lost events cannot be recovered, so each file now present is reported beside the
        // names already gathered.
        for (const auto& [name, stamp] : scan()) changed.insert(name);
    }
    return {changed.begin(), changed.end()};
}

#else

void FileWatcher::watchTree(const std::string&) {}
std::vector<std::string> FileWatcher::pollInotify() { return {}; }

#endif

}  // namespace tw
