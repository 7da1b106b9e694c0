#pragma once
// UpdateStaging: downloaded files wait outside the live storage until the last one has arrived and
// been verified; then they are committed together. A journal naming the files is written first, so
// a crash during the commit is completed at the next start; "files.txt" (the server manifest the
// update was checked against) and then "version.txt" are moved last, so the local manifest and
// version never describe files that are not in place.
// Neither a commit nor the completion of an interrupted one ever throws: a file that cannot be put
// in place is logged by name and left out, and then "version.txt" keeps the old version (so the
// next check downloads again) and "files.txt" keeps the old line for that name.
// Staged files are kept per server version: a later attempt for the same version reuses them.
// With a rollback attached (signed updates), the live files a commit replaces are kept as the last
// good set before the journal is written, and the new set is marked unproven (see UpdateRollback).
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class UpdateRollback;

// One download on its way into the staging area: its pieces are digested as they arrive and written
// to a part file, so no body larger than HeldBytes is held in memory; a smaller one is held until
// keep() (the transfer that feeds the writer then never touches the disk). keep() writes and closes
// the part file and renames it to its staged name; a writer destroyed before that removes its part.
class StagingWriter {
public:
    static constexpr std::size_t HeldBytes = 64 * 1024;
    StagingWriter(std::string partPath, std::string stagedPath);
    ~StagingWriter();
    StagingWriter(const StagingWriter&) = delete;
    StagingWriter& operator=(const StagingWriter&) = delete;
    // Throws std::system_error naming the part file when it cannot be made or written.
    void write(std::string_view piece);
    // The digest of everything written (lower-case hex MD5); ends the digest.
    std::string md5();
    // Throws std::system_error when the part cannot be closed or renamed.
    void keep();

private:
    struct Digest;
    void open();
    void flushHeld();
    std::string part_, staged_;
    std::string held_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<Digest> digest_;
    bool kept_ = false;
};

class UpdateStaging {
public:
    UpdateStaging(std::string stagingRoot, std::string storageRoot);

    // Keeps what is staged for `serverVersion`; anything staged for another version is removed.
    void prepare(const std::string& serverVersion);
    // Whether prepare() kept files staged before it (else nothing is staged but what comes after).
    bool keptEarlierFiles() const { return keptEarlier_; }
    // Whether `name` is staged with content of digest `md5` (hex, case ignored).
    bool hasVerified(const std::string& name, const std::string& md5) const;
    void stage(const std::string& name, const std::string& bytes);
    // A writer that stages `name` piece by piece (see StagingWriter).
    std::unique_ptr<StagingWriter> write(const std::string& name) const;
    // The staged content of `name`. Throws std::runtime_error when it is not staged.
    std::string stagedText(const std::string& name) const;
    // Removes everything staged: the set is not committed.
    void discard();
    // Moves the staged `names` into the storage and writes `serverManifest` as the local
    // files.txt, journal first; removes the staging area. Returns whether every file was committed.
    bool commit(const std::vector<std::string>& names, const std::string& serverManifest);
    // Completes a commit that a crash interrupted. Returns whether there was one.
    bool completeInterruptedCommit();
    // Commits keep the last good set in `rollback` (not owned; nullptr: no rollback).
    void keepLastGoodIn(UpdateRollback* rollback) { rollback_ = rollback; }

private:
    std::string staged(const std::string& name) const { return stagingRoot_ + "/files/" + name; }
    // Why `name` cannot be placed in the storage (a folder in its place, a file in its path), or "".
    std::string obstacle(const std::string& name) const;
    void moveIntoPlace(const std::string& name);
    // Moves the journal's names in order; after a failure the control files stay as they are.
    bool moveAll(const std::vector<std::string>& ordered);
    std::string stagingRoot_, storageRoot_;
    UpdateRollback* rollback_ = nullptr;
    bool keptEarlier_ = true;
};

}  // namespace tw
