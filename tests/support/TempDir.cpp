/*
 * Claims a directory named after the process id and a counter, and deletes the whole tree on
 * destruction.
 */
#include "support/TempDir.h"

#include <unistd.h>

#include <fstream>
#include <system_error>

namespace tw::test {

TempDir::TempDir() {
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
        path_ = base / ("tidewell-test-" + std::to_string(::getpid()) + "-" + std::to_string(i));
        // False means the name already exists, so the next number is tried.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
    auto full = path_ / name;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
}

}  // namespace tw::test
