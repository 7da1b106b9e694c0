#pragma once
// Reading files out of an application package archive (an APK is a zip), for WebRequest's
// "jar:file://ARCHIVE!/ENTRY" URLs.
#include <string>

namespace tw {

// Splits a jar URL into the archive path and the entry name; false for any other URL.
bool splitJarUrl(const std::string& url, std::string& archive, std::string& entry);
// The bytes of `entry` in the zip archive at `archive`. Throws std::runtime_error naming both.
std::string readArchiveEntry(const std::string& archive, const std::string& entry);

}  // namespace tw
