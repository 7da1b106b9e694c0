#pragma once
// The manifest "files.txt" (name|md5|size per line, "/" separators) and the checks on its names.
// A name must stay inside the storage root: not empty, not absolute, no "." or ".." part, no
// backslash, no empty part; anything else is refused before a file is read or written.
#include <cstdint>
#include <map>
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
// Name -> md5 of every line with a "|". Throws std::runtime_error for a name given twice.
std::map<std::string, std::string> readLocalManifest(const std::string& text);
// A server line: three fields and a decimal size. Throws std::runtime_error naming the line.
ManifestEntry parseServerLine(const std::string& line);
bool sameDigest(const std::string& a, const std::string& b);  // hex digits, case ignored

}  // namespace tw
