#pragma once
// UpdateStaging: downloaded files wait outside the live storage until the last one has arrived and
// been verified; then they are committed together. A journal naming the files is written first, so
// a crash during the commit is completed at the next start; "files.txt" and "version.txt" are
// moved last, so the local manifest and version never describe files that are not in place.
// Staged files are kept per server version: a later attempt for the same version reuses them.
#include <string>
#include <vector>

namespace tw {

class UpdateStaging {
public:
    UpdateStaging(std::string stagingRoot, std::string storageRoot);

    // Keeps what is staged for `serverVersion`; anything staged for another version is removed.
    void prepare(const std::string& serverVersion);
    // Whether `name` is staged with content of digest `md5` (hex, case ignored).
    bool hasVerified(const std::string& name, const std::string& md5) const;
    void stage(const std::string& name, const std::string& bytes);
    // Moves the staged files into the storage, journal first; removes the staging area.
    void commit(const std::vector<std::string>& names);
    // Completes a commit that a crash interrupted. Returns whether there was one.
    bool completeInterruptedCommit();

private:
    std::string staged(const std::string& name) const { return stagingRoot_ + "/files/" + name; }
    void moveIntoPlace(const std::string& name);
    std::string stagingRoot_, storageRoot_;
};

}  // namespace tw
