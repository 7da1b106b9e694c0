#pragma once
// UpdateRollback: keeps the last good file set while a newly committed update is unproven, and puts
// it back when the new set does not get through the game's start.
//
// Before a commit moves anything, every live file it will replace is linked (or copied) into
// ROOT/kept/files and the names it adds are listed; the record ROOT/kept/set is written last, so a
// kept set without it is incomplete and is simply dropped. After the commit ROOT/kept/unproven marks
// the new set unproven and counts its launches: each hand-over to the game adds one before the
// game's start runs. When the game's start returns, prove() drops the kept set; when it raises,
// markRaised() notes it. A start that finds the set unproven rolls it back when its start raised,
// or when MaxUnreturnedLaunches launches ended without start returning (the process died: a crash,
// a kill, a hang the user ended), and otherwise tries the set again: one unrelated death does not
// condemn a good update. restore() puts the kept files back, removes the added ones, and restores
// files.txt and then version.txt last, behind ROOT/rollback.journal, so a crash during the
// rollback is completed at the next start. The version the rolled-back set carried in its
// version.txt is remembered in ROOT/bad-versions.txt and never downloaded again. The owner
// (CHotUpdateManager) makes one per start; it holds only paths.
#include <string>
#include <vector>

namespace tw {

class UpdateRollback {
public:
    UpdateRollback(std::string root, std::string storageRoot);

    // Launches of an unproven set that may end without its start returning before it is rolled back.
    static constexpr int MaxUnreturnedLaunches = 2;

    // Keeps the live copies of `names` (in commit order) before a commit of the set whose
    // version.txt is `newVersion` over `localVersion`. Throws std::runtime_error when they cannot
    // be kept.
    void keep(const std::vector<std::string>& names, const std::string& newVersion, const std::string& localVersion);
    // The commit has begun: the new set is unproven, with no launch, until prove().
    void markUnproven();
    bool unproven() const;
    // The unproven set is handed to the game: one more launch, on disk before the start runs.
    void countLaunch();
    // The unproven set's start raised: the next start rolls it back.
    void markRaised();
    // The new set's start returned: the kept files are dropped. Never throws.
    void prove();
    // Forgets a kept set without restoring it (the storage is about to be filled from the package,
    // which is then the last good set). Never throws.
    void drop();
    // At a start, before anything else: completes an interrupted rollback, or rolls an unproven set
    // back when it is condemned (above). Drops an incomplete kept set. Returns whether a rollback
    // happened. Never throws.
    bool restoreIfNeeded();
    // Whether `version` was rolled back on this device (whitespace ignored).
    bool isBad(const std::string& version) const;

private:
    std::string kept(const std::string& name) const { return root_ + "/kept/files/" + name; }
    std::string live(const std::string& name) const { return storageRoot_ + "/" + name; }
    void replay(const std::string& journal);
    std::string root_, storageRoot_;
};

}  // namespace tw
