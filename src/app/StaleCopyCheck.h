#pragma once
// The stale-copy check of `tidewell run`: the package is extracted into the writable storage once per
// application version, so a package packed again under the same version is not extracted again and
// the game keeps running the older copy. This finds that case so the host can say so.
#include <optional>
#include <string>

namespace tw {

// `contentDir` and `copyDir` end in '/'. Returns the one log line to give when the copy in `copyDir`
// will be kept (it is complete and `recordedVersion`, the application version it was filled for,
// equals `appVersion`) although the package in `contentDir` is newer: a higher version.txt, or the
// same version with a different files.txt. Returns nothing otherwise, also when a hot update made the
// copy newer than the package. Reads files only; never throws for missing or unreadable ones.
std::optional<std::string> staleCopyNotice(const std::string& contentDir, const std::string& copyDir,
                                           const std::string& recordedVersion, const std::string& appVersion,
                                           const std::string& settingsFile);

}  // namespace tw
