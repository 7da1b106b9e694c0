#pragma once
// Shared pieces of the fuzz targets: a scratch directory for the targets that go through files (on
// /dev/shm where there is one, so per-input writes and flushes stay cheap), removed at exit, and a
// way to cut one input into parts at a separator line.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tw::fuzz {

class ScratchDir {
public:
    ScratchDir() {
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path_ = base / ("tidewell-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string write(const std::string& name, std::string_view bytes) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

private:
    std::filesystem::path path_;
};

// One directory for the whole run: libFuzzer ends the process with exit(), which runs this destructor.
inline const ScratchDir& scratch() {
    static ScratchDir dir;
    return dir;
}

// The parts of `input` between lines holding only `separator`; missing parts are empty.
inline std::vector<std::string> splitParts(std::string_view input, std::string_view separator, std::size_t count) {
    std::vector<std::string> parts(count);
    std::size_t part = 0, start = 0;
    const std::string marker = "\n" + std::string(separator) + "\n";
    while (part + 1 < count) {
        std::size_t at = input.find(marker, start);
        if (at == std::string_view::npos) break;
        parts[part++] = std::string(input.substr(start, at - start));
        start = at + marker.size();
    }
    parts[part] = std::string(input.substr(std::min(start, input.size())));
    return parts;
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace tw::fuzz
