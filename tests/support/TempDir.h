#pragma once
// A fresh directory under the system temporary directory, removed with everything in it.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tw::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes `content` to the relative path `name`, creating folders; returns the full path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

}  // namespace tw::test
