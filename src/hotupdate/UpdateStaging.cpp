#include "hotupdate/UpdateStaging.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/CFrameworkUtils.h"
#include "hotupdate/Manifest.h"
#include "platform/engine/Log.h"
#include "platform/engine/PrefsStore.h"

namespace tw {
namespace fs = std::filesystem;

UpdateStaging::UpdateStaging(std::string stagingRoot, std::string storageRoot)
    : stagingRoot_(std::move(stagingRoot)), storageRoot_(std::move(storageRoot)) {}

void UpdateStaging::prepare(const std::string& serverVersion) {
    std::string marker = stagingRoot_ + "/version";
    std::error_code ec;
    if (fs::exists(marker, ec)) {
        std::ifstream in(marker, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (text.str() == serverVersion) return;
    }
    fs::remove_all(stagingRoot_, ec);
    writeFileAtomically(marker, serverVersion);
}

bool UpdateStaging::hasVerified(const std::string& name, const std::string& md5) const {
    std::error_code ec;
    if (!fs::is_regular_file(staged(name), ec)) return false;
    try {
        return sameDigest(CFrameworkUtils::Md5file(staged(name)), md5);
    } catch (const std::exception&) {
        return false;
    }
}

// Staged files are flushed together when the commit begins.
void UpdateStaging::stage(const std::string& name, const std::string& bytes) { writeFileAtomically(staged(name), bytes, false); }

void UpdateStaging::moveIntoPlace(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(staged(name), ec)) return;  // moved before the interruption
    fs::path target = fs::path(storageRoot_) / name;
    fs::create_directories(target.parent_path());
    fs::rename(staged(name), target, ec);
    if (ec) {  // another file system: copy beside the target, then rename
        std::string temp = target.string() + ".staged";
        fs::copy_file(staged(name), temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, target);
        fs::remove(staged(name));
    }
}

void UpdateStaging::commit(const std::vector<std::string>& names) {
    std::vector<std::string> ordered;
    for (const auto& n : names)
        if (n != "files.txt" && n != "version.txt") ordered.push_back(n);
    for (const char* last : {"files.txt", "version.txt"})
        if (std::find(names.begin(), names.end(), last) != names.end()) ordered.push_back(last);
    std::string journal;
    for (const auto& n : ordered) journal += n + "\n";
    syncFileSystem(stagingRoot_);  // every staged file is on disk before the journal names it
    writeFileAtomically(stagingRoot_ + "/commit.journal", journal);
    for (const auto& n : ordered) moveIntoPlace(n);
    std::error_code ec;
    fs::remove_all(stagingRoot_, ec);
}

bool UpdateStaging::completeInterruptedCommit() {
    std::string journalPath = stagingRoot_ + "/commit.journal";
    std::error_code ec;
    if (!fs::exists(journalPath, ec)) return false;
    std::ifstream in(journalPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Log::info("completing an interrupted update of the writable storage");
    for (const auto& name : splitLines(text.str()))
        if (!name.empty() && isSafeStorageName(name)) moveIntoPlace(name);
    fs::remove_all(stagingRoot_, ec);
    return true;
}

}  // namespace tw
