/*
 * Collects downloads under stagingRoot_ and moves them into storageRoot_ as one set. A
 * StagingWriter takes write() calls, then md5(), then keep(), which puts the file under its staged
 * name. prepare() belongs before anything is staged, as it may clear the folder; commit() comes
 * last, builds the local manifest, fixes the order, writes the journal and moves the files.
 * commit() and completeInterruptedCommit() share moveAll(), which may be repeated, because a name
 * no longer staged counts as moved. Once done, both remove the staging folder, journal included.
 */
#include "hotupdate/UpdateStaging.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "appcore/CFrameworkUtils.h"
#include "hotupdate/Manifest.h"
#include "hotupdate/UpdateRollback.h"
#include "platform/engine/Log.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace fs = std::filesystem;

struct StagingWriter::Digest {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

StagingWriter::StagingWriter(std::string partPath, std::string stagedPath)
    : part_(std::move(partPath)), staged_(std::move(stagedPath)), digest_(std::make_unique<Digest>()) {
    if (!digest_->ctx || EVP_DigestInit_ex(digest_->ctx.get(), EVP_md5(), nullptr) != 1)
        throw std::runtime_error("cannot start an MD5 digest");
}

// The file is closed before its part is removed; once kept_ is set the part has been renamed and
// nothing is left to remove.
StagingWriter::~StagingWriter() {
    if (file_) std::fclose(file_);
    if (!kept_ && !part_.empty()) std::remove(part_.c_str());
}

void StagingWriter::open() {
    if (file_) return;
    std::error_code ec;
    fs::create_directories(fs::path(part_).parent_path(), ec);
    file_ = std::fopen(part_.c_str(), "wb");
    if (!file_) throw std::system_error(errno, std::generic_category(), "cannot write " + part_);
}

// Opens the part even when nothing is held, so keep() can create an empty file: zero bytes asked
// and zero written pass the check.
void StagingWriter::flushHeld() {
    open();
    if (std::fwrite(held_.data(), 1, held_.size(), file_) != held_.size())
        throw std::system_error(errno, std::generic_category(), "cannot write " + part_);
    held_.clear();
    held_.shrink_to_fit();
}

void StagingWriter::write(std::string_view piece) {
    if (EVP_DigestUpdate(digest_->ctx.get(), piece.data(), piece.size()) != 1) throw std::runtime_error("MD5 digest failed");
    held_.append(piece);
    // Once the file is open every piece goes straight out. Pieces of 40000 and 30000 bytes: the
    // first is held, the second makes 70000, above 65536, and both are written; exactly 65536
    // bytes stay held.
    if (file_ || held_.size() > HeldBytes) flushHeld();
}

// Finalising closes the digest to further data, so call it once, after the last write(). Each byte
// gives two digits: 0xaf gives 10 and 15, hence "af".
std::string StagingWriter::md5() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(digest_->ctx.get(), digest, &length) != 1) throw std::runtime_error("MD5 digest failed");
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 15]);
    }
    return out;
}

void StagingWriter::keep() {
    flushHeld();  // an empty body is an empty file
    int closed = std::fclose(file_);
    // Cleared before the check, since fclose releases the stream even when it fails and the
    // destructor must not close it again.
    file_ = nullptr;
    if (closed != 0) throw std::system_error(errno, std::generic_category(), "cannot write " + part_);
    std::error_code ec;
    fs::create_directories(fs::path(staged_).parent_path(), ec);
    fs::rename(part_, staged_, ec);
    if (ec) throw std::system_error(ec, "cannot stage " + staged_);
    kept_ = true;
}

UpdateStaging::UpdateStaging(std::string stagingRoot, std::string storageRoot)
    : stagingRoot_(std::move(stagingRoot)), storageRoot_(std::move(storageRoot)) {}

void UpdateStaging::prepare(const std::string& serverVersion) {
    std::string marker = stagingRoot_ + "/version";
    std::error_code ec;
    keptEarlier_ = fs::exists(marker, ec) && readFileIfPresent(marker) == serverVersion;
    if (keptEarlier_) return;
    fs::remove_all(stagingRoot_, ec);
    // The marker is written after the clearing, so a crash in between leaves a folder without one
    // and the next prepare() clears again.
    writeFileAtomically(marker, serverVersion);
}

// Hashes the staged file again on each call, so a file kept from an earlier run counts only if its
// content matches now; an unreadable one counts as absent.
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

std::unique_ptr<StagingWriter> UpdateStaging::write(const std::string& name) const {
    // Parts live apart from the staged files: a part never takes the place of a listed name.
    return std::make_unique<StagingWriter>(stagingRoot_ + "/parts/" + name, staged(name));
}

std::string UpdateStaging::stagedText(const std::string& name) const { return readWholeFile(staged(name)); }

void UpdateStaging::discard() {
    std::error_code ec;
    fs::remove_all(stagingRoot_, ec);
}

std::string UpdateStaging::obstacle(const std::string& name) const {
    std::error_code ec;
    if (fs::is_directory(fs::path(storageRoot_) / name, ec)) return "a folder of that name is in the way";
    fs::path walked;
    // For "a/b/c.txt" this tests a, then a/b. A missing folder is no obstacle, as moveIntoPlace()
    // creates it.
    for (const auto& part : fs::path(name).parent_path()) {
        walked /= part;
        fs::path p = fs::path(storageRoot_) / walked;
        if (fs::exists(p, ec) && !fs::is_directory(p, ec)) return walked.generic_string() + " is a file, not a folder";
    }
    return {};
}

void UpdateStaging::moveIntoPlace(const std::string& name) {
    std::error_code ec;
    if (!fs::exists(staged(name), ec)) return;  // moved before the interruption
    fs::path target = fs::path(storageRoot_) / name;
    fs::create_directories(target.parent_path());
    fs::rename(staged(name), target, ec);
    if (ec == std::errc::cross_device_link) {  // another file system: copy beside the target, then rename
        std::string temp = target.string() + ".staged";
        fs::copy_file(staged(name), temp, fs::copy_options::overwrite_existing);
        fs::rename(temp, target);
        fs::remove(staged(name));
    } else if (ec) {
        throw fs::filesystem_error("cannot move the download into place", staged(name), target, ec);
    }
}

bool UpdateStaging::moveAll(const std::vector<std::string>& ordered) {
    bool complete = true;
    for (const auto& name : ordered) {
        // Both come last in the order, so by now a failure among the other files is known; a
        // failed files.txt also holds back version.txt.
        if (!complete && (name == "files.txt" || name == "version.txt")) continue;
        try {
            moveIntoPlace(name);
        } catch (const std::exception& e) {
            Log::error("cannot commit " + name + ": " + e.what() + "; version.txt stays, the next check downloads again");
            complete = false;
        }
    }
    return complete;
}

bool UpdateStaging::commit(const std::vector<std::string>& names, const std::string& serverManifest) {
    bool complete = true;
    try {
        // Files that cannot be placed are left out before anything moves.
        std::vector<std::string> placeable, dropped;
        for (const auto& n : names) {
            if (n == "files.txt") continue;
            std::string why = obstacle(n);
            if (why.empty()) {
                placeable.push_back(n);
            } else {
                Log::error("cannot commit " + n + ": " + why + "; version.txt stays, the next check downloads again");
                dropped.push_back(n);
            }
        }
        std::string manifest = serverManifest;
        if (!dropped.empty()) {
            complete = false;
            // One file left out is enough to hold back version.txt; listing it as dropped also
            // gives it its old manifest line.
            std::erase(placeable, std::string("version.txt"));
            dropped.push_back("version.txt");
            // The local manifest keeps describing what is in place for the names left out.
            std::map<std::string, std::string> oldLines;
            try {
                for (const auto& line : splitLines(readWholeFile(storageRoot_ + "/files.txt")))
                    if (line.find('|') != std::string::npos) oldLines.emplace(manifestName(line), line);
            } catch (const std::exception&) {
            }
            manifest.clear();
            auto lines = splitLines(serverManifest);
            // A dropped name's line is replaced by its old one, or omitted if there was none. With
            // lines for A, B and C, B dropped and no old line for B, the result lists A and C.
            for (std::size_t i = 0; i < lines.size(); ++i) {
                std::string line = lines[i];
                if (line.find('|') != std::string::npos &&
                    std::find(dropped.begin(), dropped.end(), manifestName(line)) != dropped.end()) {
                    auto old = oldLines.find(manifestName(line));
                    if (old == oldLines.end()) continue;
                    line = old->second;
                }
                manifest += line;
                if (i + 1 < lines.size()) manifest += "\n";
            }
        }
        stage("files.txt", manifest);
        // Names x, version.txt, y are ordered x, y, files.txt, version.txt; rollback and recovery
        // rely on this order too.
        std::vector<std::string> ordered;
        for (const auto& n : placeable)
            if (n != "version.txt") ordered.push_back(n);
        ordered.push_back("files.txt");
        if (std::find(placeable.begin(), placeable.end(), "version.txt") != placeable.end()) ordered.push_back("version.txt");
        std::string journal;
        for (const auto& n : ordered) journal += n + "\n";
        syncFileSystem(stagingRoot_);  // every staged file is on disk before the journal names it
        if (rollback_) {
            // The set is known by the version.txt it carries, the version that will run: not by
            // the version the control file announced, which a server may pair with other files.
            std::string newVersion, localVersion;
            try {
                localVersion = readWholeFile(storageRoot_ + "/version.txt");
                // If version.txt does not move, both versions are equal and a later rollback marks
                // no version as bad.
                bool versionMoves = std::find(ordered.begin(), ordered.end(), "version.txt") != ordered.end();
                newVersion = versionMoves ? stagedText("version.txt") : localVersion;
            } catch (const std::exception&) {
            }
            rollback_->keep(ordered, newVersion, localVersion);  // throws: nothing moves
        }
        // Up to here the live files are untouched and an error just abandons the update; from here
        // on a crash is finished by completeInterruptedCommit().
        writeFileAtomically(stagingRoot_ + "/commit.journal", journal);
        // Set before the first move, so a crash among the moves still leaves the kept files
        // restorable.
        if (rollback_) rollback_->markUnproven();
        if (!moveAll(ordered)) complete = false;
        // The moves must be on disk before the journal that could repeat them is removed with the
        // staging folder.
        syncFileSystem(storageRoot_);
    } catch (const std::exception& e) {
        Log::error(std::string("cannot commit the update: ") + e.what() + "; version.txt stays, the next check downloads again");
        complete = false;
    }
    std::error_code ec;
    fs::remove_all(stagingRoot_, ec);
    return complete;
}

bool UpdateStaging::completeInterruptedCommit() {
    std::string journalPath = stagingRoot_ + "/commit.journal";
    std::error_code ec;
    if (!fs::exists(journalPath, ec)) return false;
    try {
        Log::info("completing an interrupted update of the writable storage");
        std::vector<std::string> ordered;
        // Names already moved are skipped by moveIntoPlace(), so the whole list can be run again;
        // each name is checked as it comes from a file on disk.
        for (const auto& name : splitLines(readWholeFile(journalPath)))
            if (!name.empty() && isSafeStorageName(name)) ordered.push_back(name);
        moveAll(ordered);
        syncFileSystem(storageRoot_);
    } catch (const std::exception& e) {
        Log::error(std::string("cannot complete the interrupted update: ") + e.what());
    }
    fs::remove_all(stagingRoot_, ec);
    return true;
}

}  // namespace tw
