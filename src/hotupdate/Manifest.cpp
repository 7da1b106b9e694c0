#include "hotupdate/Manifest.h"

#include <cctype>
#include <charconv>
#include <stdexcept>

namespace tw {

std::string manifestName(const std::string& line) {
    auto bar = line.find('|');
    return bar == std::string::npos ? line : line.substr(0, bar);
}

bool isSafeStorageName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    if (name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':')) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return lines;
        start = nl + 1;
    }
}

std::map<std::string, std::string> readLocalManifest(const std::string& text) {
    std::map<std::string, std::string> out;
    for (const auto& line : splitLines(text)) {
        auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string name = line.substr(0, bar);
        auto next = line.find('|', bar + 1);
        std::string md5 = line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        if (!out.emplace(name, md5).second) throw std::runtime_error("local files.txt names " + name + " twice");
    }
    return out;
}

ManifestEntry parseServerLine(const std::string& line) {
    ManifestEntry e;
    auto first = line.find('|');
    auto second = first == std::string::npos ? std::string::npos : line.find('|', first + 1);
    if (second == std::string::npos) throw std::runtime_error("server files.txt line has fewer than three fields: " + line);
    e.name = line.substr(0, first);
    e.md5 = line.substr(first + 1, second - first - 1);
    std::string size = line.substr(second + 1);
    auto third = size.find('|');
    if (third != std::string::npos) size = size.substr(0, third);
    while (!size.empty() && std::isspace(static_cast<unsigned char>(size.back()))) size.pop_back();
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), e.size);
    if (ec != std::errc() || end != size.data() + size.size() || size.empty())
        throw std::runtime_error("server files.txt line has a size that does not parse: " + line);
    return e;
}

bool sameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace tw
