/*
 * Decides from version and listing files whether the extracted copy will stay in use although the
 * package has moved on, and words a notice for that case. Conditions are tested one after another,
 * and each input that is missing or can't be parsed ends the check without a notice, so a run is
 * never held up by it.
 */
#include "app/StaleCopyCheck.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/engine/FileIo.h"

namespace tw {
namespace {

// "A.B.C.D" as numbers; nothing when it is not four dot-separated numbers.
std::optional<std::vector<long>> parseVersion(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    std::vector<long> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, '.')) {
        // Rejects empty parts, signs and letters. Nine digits at most keep stol within range even
        // where long has 32 bits, as 999999999 is below 2147483647.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 9) return std::nullopt;
        parts.push_back(std::stol(part));
    }
    if (parts.size() != 4) return std::nullopt;
    return parts;
}

// A version file may end in a line break, which would split the notice over two lines.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> staleCopyNotice(const std::string& contentDir, const std::string& copyDir,
                                           const std::string& recordedVersion, const std::string& appVersion,
                                           const std::string& settingsFile) {
    // With an error code, is_directory reports a failure as false instead of throwing.
    std::error_code ec;
    // Only a copy that the next start keeps: otherwise the package is extracted again anyway.
    if (recordedVersion != appVersion || !std::filesystem::is_directory(copyDir + "lua/", ec)) return std::nullopt;
    // Both listings are read whole, since equal versions can be told apart only by comparing their
    // content.
    auto copyFiles = readFileIfPresent(copyDir + "files.txt");
    auto packageFiles = readFileIfPresent(contentDir + "files.txt");
    if (!copyFiles || !packageFiles) return std::nullopt;
    auto copyVersionText = readFileIfPresent(copyDir + "version.txt");
    auto packageVersionText = readFileIfPresent(contentDir + "version.txt");
    auto copyVersion = copyVersionText ? parseVersion(*copyVersionText) : std::nullopt;
    auto packageVersion = packageVersionText ? parseVersion(*packageVersionText) : std::nullopt;
    if (!copyVersion || !packageVersion) return std::nullopt;
    std::string why;
    if (*packageVersion > *copyVersion)
        why = "the package is version " + trimmed(*packageVersionText) + ", the copy " + trimmed(*copyVersionText);
    else if (*packageVersion == *copyVersion && *packageFiles != *copyFiles)
        why = "the package was packed again as version " + trimmed(*packageVersionText) + " with other content";
    else
        return std::nullopt;
    return "the extracted copy in " + copyDir + " is older than the package in " + contentDir + " (" + why +
           "); it is kept because the package is extracted once per application version (" + appVersion +
           "): delete " + copyDir + " or raise appVersion in " + settingsFile +
           " to extract it again, or run the package source with `tidewell run --dev SOURCE_DIR`";
}

}  // namespace tw
