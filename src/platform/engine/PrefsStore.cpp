#include "platform/engine/PrefsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/engine/Log.h"

namespace tw {

void syncFileSystem(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

void writeFileAtomically(const std::string& path, const std::string& bytes, bool durable) {
    namespace fs = std::filesystem;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    std::string temp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp);
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw std::system_error(e, std::generic_category(), "cannot write " + temp);
        }
        written += static_cast<std::size_t>(n);
    }
    if ((durable && ::fsync(fd) != 0) || ::close(fd) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "cannot flush " + temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "cannot replace " + path);
    }
}

PrefsStore::PrefsStore(std::string path) : path_(std::move(path)) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::error("preferences file " + path_ + " is unreadable; starting with no preferences");
        return;
    }
    for (const auto& [key, value] : doc.items())
        if (value.is_string()) values_[key] = value.get<std::string>();
}

std::string PrefsStore::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void PrefsStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    save();
}

void PrefsStore::DeleteKey(const std::string& key) {
    if (values_.erase(key)) save();
}

int PrefsStore::GetInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    int value = 0;
    const char* end = it->second.data() + it->second.size();
    auto [ptr, ec] = std::from_chars(it->second.data(), end, value);
    return ec == std::errc() && ptr == end ? value : fallback;
}

void PrefsStore::SetInt(const std::string& key, int value) { SetString(key, std::to_string(value)); }

float PrefsStore::GetFloat(const std::string& key, float fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    float value = 0;
    const char* end = it->second.data() + it->second.size();
    auto [ptr, ec] = std::from_chars(it->second.data(), end, value);
    return ec == std::errc() && ptr == end ? value : fallback;
}

void PrefsStore::SetFloat(const std::string& key, float value) {
    char text[32];
    auto [ptr, ec] = std::to_chars(text, text + sizeof text, value);  // the shortest text that reads back the same
    SetString(key, std::string(text, ec == std::errc() ? ptr : text));
}

void PrefsStore::DeleteAll() {
    values_.clear();
    save();
}

void PrefsStore::save() const {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) doc[key] = value;
    writeFileAtomically(path_, doc.dump(2));
}

}  // namespace tw
