#pragma once
// Writes a zip archive of (entry name, content) pairs, for tests that build bundles by hand.
#include <zip.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::test {

// Contents are viewed, not copied: one large buffer can be the content of many entries.
inline void writeZipViews(const std::string& path, const std::vector<std::pair<std::string, std::string_view>>& entries) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("cannot write " + path);
    for (const auto& [name, content] : entries) {
        zip_source_t* src = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!src || zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) {
            zip_discard(zip);
            throw std::runtime_error("cannot add " + name + " to " + path);
        }
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        throw std::runtime_error("cannot close " + path);
    }
}

inline void writeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::pair<std::string, std::string_view>> views;
    for (const auto& [name, content] : entries) views.emplace_back(name, content);
    writeZipViews(path, views);
}

}  // namespace tw::test
