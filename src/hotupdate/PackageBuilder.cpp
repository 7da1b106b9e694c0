/*
 * Turns a folder into a package by filling it first and describing it afterwards. packContent
 * copies the runtime scripts, writes the version, then walks the folder and writes the manifest
 * from what it finds. signManifest has to run after it, because packing removes the old signature
 * and rewrites the text to be signed.
 */
#include "hotupdate/PackageBuilder.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "appcore/CFrameworkUtils.h"
#include "appcore/UpdateSignature.h"
#include "platform/engine/PrefsStore.h"
#include "platform/engine/FileIo.h"

namespace tw {
namespace fs = std::filesystem;

namespace {

// Four runs of decimal digits joined by dots, as "1.0.0.1".
bool isFourPartVersion(const std::string& version) {
    int dots = 0;
    std::size_t digits = 0;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && digits > 0 && dots < 3) {
            ++dots;
            digits = 0;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

}  // namespace

PackResult packContent(const std::string& sourceDir, const std::string& version, const std::string& runtimeDir) {
    if (!fs::is_directory(sourceDir)) throw std::runtime_error("no such folder: " + sourceDir);
    if (!isFourPartVersion(version))
        throw std::runtime_error("version must be four numbers A.B.C.D, got " + version);
    if (!runtimeDir.empty()) {
        if (!fs::is_directory(runtimeDir)) throw std::runtime_error("no runtime scripts at " + runtimeDir);
        fs::create_directories(fs::path(sourceDir) / "lua");
        fs::copy(runtimeDir, fs::path(sourceDir) / "lua", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Written before the walk below, so that version.txt is listed with the md5 and size of its
    // new content.
    writeFileAtomically((fs::path(sourceDir) / "version.txt").string(), version);
    fs::remove(fs::path(sourceDir) / "files.txt.sig");  // it signs the manifest being replaced
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(sourceDir)) {
        if (!entry.is_regular_file()) continue;
        std::string name = fs::relative(entry.path(), sourceDir).generic_string();
        // The manifest cannot list its own md5, as writing that would change it.
        if (name == "files.txt" || name == "files.txt.sig") continue;
        lines.push_back(name + "|" + CFrameworkUtils::Md5file(entry.path().string()) + "|" +
                        std::to_string(fs::file_size(entry.path())));
    }
    // Directory iteration has no specified order; sorting makes the same content give the same
    // manifest text.
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    writeFileAtomically((fs::path(sourceDir) / "files.txt").string(), text);
    return {lines.size()};
}

void signManifest(const std::string& sourceDir, const std::string& keyPath) {
    signUpdateFile(keyPath, (fs::path(sourceDir) / "files.txt").string());
}

}  // namespace tw
