#pragma once
// UpdateRollback: keeps the last good file set while a newly committed update is unproven, and puts
// it back when the new set never got through the game's start.
//
// Before a commit moves anything, every live file it will replace is linked (or copied) into
// ROOT/kept/files and the names it adds are listed; the record ROOT/kept/set is written last, so a
// kept set without it is incomplete and is simply dropped. After the commit ROOT/kept/unproven marks
// the new set unproven. When the game's start returns, prove() drops the kept set. When a start
// finds the set still unproven (the previous start raised or the process died before it returned),
// restore() puts the kept files back, removes the added ones, and restores files.txt and then
// version.txt last, behind ROOT/rollback.journal, so a crash during the rollback is completed at
// the next start. The rolled-back server version is remembered in ROOT/bad-versions.txt and never
// downloaded again. The owner (CHotUpdateManager) makes one per start; it holds only paths.
#include <string>
#include <vector>

namespace tw {

class UpdateRollback {
public:
    UpdateRollback(std::string root, std::string storageRoot);

    // Keeps the live copies of `names` (in commit order) before a commit of `serverVersion` over
    // `localVersion`. Throws std::runtime_error when they cannot be kept.
    void keep(const std::vector<std::string>& names, const std::string& serverVersion, const std::string& localVersion);
    // The commit has begun: the new set is unproven until prove().
    void markUnproven();
    bool unproven() const;
    // The new set's start returned: the kept files are dropped. Never throws.
    void prove();
    // At a start, before anything else: completes an interrupted rollback, or rolls an unproven set
    // back. Drops an incomplete kept set. Returns whether a rollback happened. Never throws.
    bool restoreIfNeeded();
    // Whether `serverVersion` was rolled back on this device (whitespace ignored).
    bool isBad(const std::string& serverVersion) const;

private:
    std::string kept(const std::string& name) const { return root_ + "/kept/files/" + name; }
    std::string live(const std::string& name) const { return storageRoot_ + "/" + name; }
    void replay(const std::string& journal);
    std::string root_, storageRoot_;
};

}  // namespace tw
