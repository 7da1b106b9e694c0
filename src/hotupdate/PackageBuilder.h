#pragma once
// Builds a package's content folder for shipping and for publishing an update: copies the binding's
// runtime scripts into its "lua/" folder, writes "version.txt" and writes "files.txt" listing every
// file (name|md5|size, "/" separators, sorted by name), "version.txt" included. A signature
// "files.txt.sig" is not listed; packing again removes a stale one (signManifest writes a new one).
#include <string>

namespace tw {

struct PackResult {
    std::size_t files = 0;
};

// Throws std::runtime_error for a missing folder or a version not in A.B.C.D form.
PackResult packContent(const std::string& sourceDir, const std::string& version, const std::string& runtimeDir);
// Writes SOURCE/files.txt.sig, the Ed25519 signature of files.txt with the PEM key at `keyPath`.
void signManifest(const std::string& sourceDir, const std::string& keyPath);

}  // namespace tw
