/*
 * Carries the verdict on a committed update from one process to the next in small files under
 * root_, as the process starting the game may die. keep() saves the replaced files and
 * markUnproven() arms the set; countLaunch() runs before each start, and prove() or markRaised()
 * after it if control comes back. Those last three do nothing unless both the mark and the set
 * record exist. At the next start restoreIfNeeded() reads the mark and, for a condemned set,
 * writes a journal that replay() works from.
 */
#include "hotupdate/UpdateRollback.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "appcore/CFrameworkUtils.h"
#include "hotupdate/Manifest.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/Log.h"
#include "platform/engine/PrefsStore.h"

namespace tw {
namespace fs = std::filesystem;
namespace {

// Parsed form of kept/set and of the journal, which is the same text with a why line added; names
// keeps the file's order, which is the commit order.
struct KeptSet {
    std::string serverVersion, localVersion;  // the versions the new set and the replaced one carry
    std::string why;                          // (a rollback's journal) why the new set is rolled back
    std::vector<std::pair<bool, std::string>> names;  // (kept, name); not kept = added by the update
};

// Reads one prefixed entry per line: "keep a/b.txt" gives (true, "a/b.txt"). Names that fail
// isSafeStorageName are skipped, because replay() deletes and renames by them; unknown lines are
// ignored.
KeptSet parseSet(const std::string& text) {
    KeptSet set;
    for (const auto& line : splitLines(text)) {
        if (line.rfind("server ", 0) == 0) set.serverVersion = line.substr(7);
        else if (line.rfind("local ", 0) == 0) set.localVersion = line.substr(6);
        else if (line.rfind("why ", 0) == 0) set.why = line.substr(4);
        else if (line.rfind("keep ", 0) == 0 && isSafeStorageName(line.substr(5))) set.names.emplace_back(true, line.substr(5));
        else if (line.rfind("new ", 0) == 0 && isSafeStorageName(line.substr(4))) set.names.emplace_back(false, line.substr(4));
    }
    return set;
}

// What the unproven mark records: "launches N" after N hand-overs, "raised" once start raised.
struct Trial {
    int launches = 0;
    bool raised = false;
};

// "launches 1" is read from character 9 on and gives 1; text without a number gives 0, so an
// unreadable count never condemns a set by itself.
Trial parseTrial(const std::string& text) {
    Trial t;
    for (const auto& line : splitLines(text)) {
        if (trimmedVersion(line) == "raised") t.raised = true;
        else if (line.rfind("launches ", 0) == 0) t.launches = std::atoi(line.c_str() + 9);
    }
    return t;
}

// Links `from` at `to` (same inode, so a later rename over `from` leaves it intact), or copies.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    std::error_code ec;
    // create_hard_link fails when the target exists, so a leftover is removed first.
    fs::remove(to, ec);
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

UpdateRollback::UpdateRollback(std::string root, std::string storageRoot)
    : root_(std::move(root)), storageRoot_(std::move(storageRoot)) {
    while (storageRoot_.size() > 1 && storageRoot_.back() == '/') storageRoot_.pop_back();
}

void UpdateRollback::keep(const std::vector<std::string>& names, const std::string& newVersion,
                          const std::string& localVersion) {
    std::error_code ec;
    // Clears any earlier set along with its unproven mark, which would otherwise apply to the new
    // one.
    fs::remove_all(root_ + "/kept", ec);
    try {
        std::string set = "server " + trimmedVersion(newVersion) + "\nlocal " + trimmedVersion(localVersion) + "\n";
        for (const auto& name : names) {
            if (fs::is_regular_file(live(name), ec)) {
                linkOrCopy(live(name), kept(name));
                set += "keep " + name + "\n";
            } else {
                set += "new " + name + "\n";
            }
        }
        // The saved files reach the disk before the set record that vouches for them.
        syncFileSystem(root_);
        writeFileAtomically(root_ + "/kept/set", set);
    } catch (const std::exception& e) {
        fs::remove_all(root_ + "/kept", ec);
        throw std::runtime_error(std::string("cannot keep the last good files: ") + e.what());
    }
}

void UpdateRollback::markUnproven() {
    std::error_code ec;
    if (fs::exists(root_ + "/kept/set", ec)) writeFileAtomically(root_ + "/kept/unproven", "launches 0\n");
}

void UpdateRollback::countLaunch() {
    if (!unproven()) return;
    try {
        Trial t = parseTrial(readWholeFile(root_ + "/kept/unproven"));
        // Writing a count here would replace the raised verdict and give the set another try.
        if (t.raised) return;
        writeFileAtomically(root_ + "/kept/unproven", "launches " + std::to_string(t.launches + 1) + "\n");
    } catch (const std::exception& e) {
        Log::error(std::string("cannot count the launch of the unproven update: ") + e.what());
    }
}

void UpdateRollback::markRaised() {
    if (!unproven()) return;
    try {
        writeFileAtomically(root_ + "/kept/unproven", "raised\n");
    } catch (const std::exception& e) {
        Log::error(std::string("cannot note that the update's start raised: ") + e.what());
    }
}

void UpdateRollback::drop() {
    std::error_code ec;
    fs::remove(root_ + "/kept/unproven", ec);  // first: a set without the mark is never rolled back
    fs::remove_all(root_ + "/kept", ec);
}

bool UpdateRollback::unproven() const {
    std::error_code ec;
    return fs::exists(root_ + "/kept/unproven", ec) && fs::exists(root_ + "/kept/set", ec);
}

void UpdateRollback::prove() {
    if (!unproven()) return;
    try {
        KeptSet set = parseSet(readWholeFile(root_ + "/kept/set"));
        Log::info("update " + set.serverVersion + " started; the kept files of " + set.localVersion + " are dropped");
    } catch (const std::exception&) {
    }
    drop();
}

void UpdateRollback::replay(const std::string& journal) {
    KeptSet set = parseSet(journal);
    // The journal lists the names in commit order: files.txt and then version.txt come last.
    for (const auto& [wasKept, name] : set.names) {
        try {
            std::error_code ec;
            if (!wasKept) {
                fs::remove(live(name), ec);
                continue;
            }
            if (!fs::exists(kept(name), ec)) continue;  // put back before an interruption
            fs::create_directories(fs::path(live(name)).parent_path());
            fs::rename(kept(name), live(name), ec);
            if (ec) {  // another file system: copy beside the target, then rename
                // The temporary name keeps a half-written copy from standing under the live name,
                // and the kept copy goes last so that a crash before it repeats the step.
                std::string temp = live(name) + ".restored";
                fs::copy_file(kept(name), temp, fs::copy_options::overwrite_existing);
                fs::rename(temp, live(name));
                fs::remove(kept(name));
            }
        } catch (const std::exception& e) {
            Log::error("cannot restore " + name + ": " + e.what());
        }
    }
    syncFileSystem(storageRoot_);
    // A set that left version.txt as it was ran under the old version: there is nothing to condemn.
    if (!set.serverVersion.empty() && set.serverVersion != set.localVersion && !isBad(set.serverVersion)) {
        // The list is replaced as a whole, so the old text is read and extended; it starts out
        // empty when there is no list yet.
        std::string bad;
        try {
            bad = readWholeFile(root_ + "/bad-versions.txt");
        } catch (const std::exception&) {
        }
        writeFileAtomically(root_ + "/bad-versions.txt", bad + set.serverVersion + "\n");
    }
    Log::error("rolled back update " + set.serverVersion + " to " + set.localVersion + ": " +
               (set.why.empty() ? std::string("the game's start did not return with it") : set.why) + "; " +
               set.serverVersion + " is not downloaded again");
}

bool UpdateRollback::restoreIfNeeded() {
    std::error_code ec;
    const std::string journalPath = root_ + "/rollback.journal";
    try {
        // A journal outranks the mark: some kept files may already be back in place, so the
        // rollback must finish.
        if (fs::exists(journalPath, ec)) {
            Log::info("completing an interrupted rollback of the writable storage");
        } else if (unproven()) {
            // With a limit of 2, a set that dies at launch 1 is found with count 1 and tried
            // again; dying at launch 2 leaves count 2, and the third start rolls it back.
            Trial t = parseTrial(readWholeFile(root_ + "/kept/unproven"));
            std::string why;
            if (t.raised) {
                why = "the game's start raised with it";
            } else if (t.launches >= MaxUnreturnedLaunches) {
                why = "the game's start did not return with it in " + std::to_string(t.launches) + " launches";
            } else {
                if (t.launches > 0)
                    Log::info("the unproven update ended before the game's start returned in " + std::to_string(t.launches) +
                              " of " + std::to_string(MaxUnreturnedLaunches) + " launches; it is started again");
                return false;
            }
            // The journal copies the whole set record, which ends in a newline, and is in place
            // before the first live file changes.
            writeFileAtomically(journalPath, readWholeFile(root_ + "/kept/set") + "why " + why + "\n");
        } else {
            fs::remove_all(root_ + "/kept", ec);  // proven, or kept without a commit: nothing to restore
            return false;
        }
        replay(readWholeFile(journalPath));
    } catch (const std::exception& e) {
        Log::error(std::string("cannot roll the update back: ") + e.what());
    }
    // The kept set goes before the journal: a crash between them causes one more replay, which
    // finds no kept copies to move and the added names already gone.
    fs::remove_all(root_ + "/kept", ec);
    fs::remove(journalPath, ec);
    return true;
}

// Both sides are trimmed, so "1.2" matches a line "1.2 "; an empty version or an absent list is
// never bad.
bool UpdateRollback::isBad(const std::string& version) const {
    std::string want = trimmedVersion(version);
    if (want.empty()) return false;
    try {
        for (const auto& line : splitLines(readWholeFile(root_ + "/bad-versions.txt")))
            if (trimmedVersion(line) == want) return true;
    } catch (const std::exception&) {
    }
    return false;
}

}  // namespace tw
