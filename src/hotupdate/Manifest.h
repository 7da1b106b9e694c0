#pragma once
// The manifest "files.txt" (name|md5|size per line, "/" separators), the checks on its names, and
// the version form "A.B.C.D" of version.txt and the control file. Every parser takes a string and
// throws std::runtime_error (std::invalid_argument for versions) on bad input; none reads a file.
// A name must stay inside the storage root: not empty, not absolute, no "." or ".." part, no
// backslash, no empty part; anything else is refused before a file is read or written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct ManifestEntry {
    std::string name;
    std::string md5;
    std::int64_t size = 0;
};

// The name part of a line: the text before the first "|", or the whole line.
std::string manifestName(const std::string& line);
bool isSafeStorageName(const std::string& name);
// Splits text at "\n" (a final empty line is kept as the split gives it).
std::vector<std::string> splitLines(const std::string& text);
// Name -> md5 of every line with a "|". A name given twice has no md5 to trust: it is left out, so
// that a check downloads it again and the next update's manifest replaces the bad one, and it is
// listed in `twice`.
std::map<std::string, std::string> readLocalManifest(const std::string& text, std::vector<std::string>& twice);
// The first name that two lines with a "|" of `text` give (the empty name too), or nothing when every
// name is given once.
std::optional<std::string> nameListedTwice(const std::string& text);
// A server line: three fields and a decimal size from 0 to 2^63-1. Throws std::runtime_error
// naming the line for fewer fields or a size that does not parse or is out of range.
ManifestEntry parseServerLine(const std::string& line);
bool sameDigest(const std::string& a, const std::string& b);  // hex digits, case ignored

// What a check learns from the local manifest's text and the server's. When the server manifest
// gives a name twice it is not used: only serverTwice and localTwice are filled.
struct ManifestComparison {
    std::vector<std::string> lines;                 // the server manifest, split into lines
    std::vector<std::string> changed;               // names whose md5 is not the local one, in the server's order
    std::map<std::string, ManifestEntry> entries;   // the server's entries of those names
    std::int64_t bytes = 0;                         // their sizes summed (saturating)
    std::vector<std::string> refused;               // server names that would leave the storage
    std::vector<std::string> localTwice;            // names the local manifest gives twice (see readLocalManifest)
    std::optional<std::string> serverTwice;         // the first name the server manifest gives twice
};
// The server's "files.txt" itself is never among the changed names: it becomes the local one when
// an update commits. Throws as parseServerLine for a bad server line.
ManifestComparison compareManifests(const std::string& localText, const std::string& serverText);

// `version` without the whitespace around it (a version line may end in "\r", a file in "\n").
std::string trimmedVersion(const std::string& version);

// a + b for sizes, held at the largest int64 instead of overflowing.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

// The comparison numbers of "A.B.C.D": N = A*1000000 + B*10000 + C*100, and D. Whitespace after a
// number is tolerated. Each number must lie in 0..MaxVersionNumber, so N never overflows.
// Throws std::invalid_argument naming the version for a missing, unparsable or out-of-range number.
constexpr long long MaxVersionNumber = 999999999;
struct VersionNumbers {
    long long n = 0;
    long long d = 0;
};
VersionNumbers versionNumbers(const std::string& version);

// The URL path of a manifest name: each "/"-separated part percent-encoded (RFC 3986), so that a
// space, "#", "?" or "%" in a name reaches the server as part of the name. Letters, digits,
// "-._~", the sub-delimiters "!$&'()*+,;=", ":" and "@" stay, and so does "%" followed by two hex
// digits (a name written already encoded); every other byte, UTF-8 ones included, becomes %XX.
std::string encodeUrlPath(const std::string& name);

}  // namespace tw
