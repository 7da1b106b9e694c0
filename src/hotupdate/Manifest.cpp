/*
 * Parses and compares the manifests that decide which files an update downloads, and holds the
 * small helpers for names, versions, sizes and URLs. The central path is compareManifests: it
 * reads the local text into a map, rejects a server text with repeated names, then parses the
 * server lines one by one and keeps those that differ. The functions share no state and work on
 * their arguments alone, so the comparison can run on another thread.
 */
#include "hotupdate/Manifest.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <stdexcept>

namespace tw {

std::string manifestName(const std::string& line) {
    auto bar = line.find('|');
    return bar == std::string::npos ? line : line.substr(0, bar);
}

bool isSafeStorageName(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos) return false;
    // The second test catches drive prefixes: "C:x" has no leading slash but still names a place
    // outside the root.
    if (name.find('\0') != std::string::npos || (name.size() > 1 && name[1] == ':')) return false;
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing slash is caught: for "lua/" the last round
    // starts at 4, finds an empty part and refuses the name.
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
    // Text without a newline gives one line, and so does empty text; "a\n" gives "a" and an empty
    // line.
    while (true) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) return lines;
        start = nl + 1;
    }
}

std::map<std::string, std::string> readLocalManifest(const std::string& text, std::vector<std::string>& twice) {
    std::map<std::string, std::string> out;
    std::set<std::string> doubled;
    for (const auto& line : splitLines(text)) {
        auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string name = line.substr(0, bar);
        auto next = line.find('|', bar + 1);
        std::string md5 = line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        // emplace keeps the first md5 and fails on a repeat; the doubled set makes sure a name
        // that occurs three times is reported once.
        if (!out.emplace(name, md5).second && doubled.insert(name).second) twice.push_back(name);
    }
    // Repeated names are erased after the loop. Erasing at the second occurrence would let a third
    // one be stored as if it were new.
    for (const auto& name : doubled) out.erase(name);
    return out;
}

std::optional<std::string> nameListedTwice(const std::string& text) {
    std::set<std::string> seen;
    for (const auto& line : splitLines(text))
        if (line.find('|') != std::string::npos && !seen.insert(manifestName(line)).second) return manifestName(line);
    return std::nullopt;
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
    // A fourth field and whatever follows it are ignored, and the loop below drops a trailing
    // "\r".
    if (third != std::string::npos) size = size.substr(0, third);
    while (!size.empty() && std::isspace(static_cast<unsigned char>(size.back()))) size.pop_back();
    auto [end, ec] = std::from_chars(size.data(), size.data() + size.size(), e.size);
    // from_chars accepts a minus sign, so negative sizes are rejected here. Text such as "12x"
    // parses as 12 and fails the next test, because end stops before the "x".
    if (ec == std::errc::result_out_of_range || (ec == std::errc() && e.size < 0))
        throw std::runtime_error("server files.txt line has a size out of range: " + line);
    if (ec != std::errc() || end != size.data() + size.size() || size.empty())
        throw std::runtime_error("server files.txt line has a size that does not parse: " + line);
    return e;
}

std::string trimmedVersion(const std::string& version) {
    auto b = version.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    return version.substr(b, version.find_last_not_of(" \t\r\n") - b + 1);
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum can overflow only when both numbers have the same sign, so the sign of b alone tells
    // which limit was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

VersionNumbers versionNumbers(const std::string& version) {
    long long parts[4] = {};
    int count = 0;
    std::size_t start = 0;
    for (; count < 4; ++count) {
        std::size_t dot = version.find('.', start);
        std::string part = version.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        std::size_t used = 0;
        long long v = 0;
        try {
            v = std::stoll(part, &used);
        } catch (const std::out_of_range&) {
            throw std::invalid_argument("version " + version + " has a number out of range");
        } catch (const std::exception&) {
            throw std::invalid_argument("version " + version + " has a number that does not parse");
        }
        // stoll stops at the first character that is not a digit, so the rest of the part is
        // checked here: "4\r" passes, "4b" throws.
        for (std::size_t k = used; k < part.size(); ++k)
            if (!std::isspace(static_cast<unsigned char>(part[k])))
                throw std::invalid_argument("version " + version + " has a number that does not parse");
        if (v < 0 || v > MaxVersionNumber) throw std::invalid_argument("version " + version + " has a number out of range");
        parts[count] = v;
        if (dot == std::string::npos) {
            ++count;
            break;
        }
        start = dot + 1;
    }
    if (count < 4) throw std::invalid_argument("version " + version + " lacks a number");
    return {parts[0] * 1000000 + parts[1] * 10000 + parts[2] * 100, parts[3]};
}

std::string encodeUrlPath(const std::string& name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        // strchr also finds the terminating zero of its string, so a zero byte must be excluded
        // first. The 0x80 bound keeps isalnum from accepting UTF-8 bytes under some locales.
        bool keep = c != 0 && ((c < 0x80 && std::isalnum(c)) || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr);
        // "a%20b" stays as it is, while the sign in "50%" has no two hex digits after it and
        // becomes "%25".
        if (c == '%') keep = i + 2 < name.size() && isHex(name[i + 1]) && isHex(name[i + 2]);
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

bool sameDigest(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

ManifestComparison compareManifests(const std::string& localText, const std::string& serverText) {
    ManifestComparison found;
    auto local = readLocalManifest(localText, found.localTwice);
    found.serverTwice = nameListedTwice(serverText);
    if (found.serverTwice) return found;
    found.lines = splitLines(serverText);
    for (const auto& line : found.lines) {
        // Lines without a bar, such as the empty one after a final newline, are skipped; any other
        // line must parse, or the whole comparison throws.
        if (line.find('|') == std::string::npos) continue;
        ManifestEntry e = parseServerLine(line);
        if (!isSafeStorageName(e.name)) {
            found.refused.push_back(e.name);
            continue;
        }
        if (e.name == "files.txt") continue;
        auto was = local.find(e.name);
        // A name that the local manifest lacks, or gives twice, is not found in the map and so
        // counts as changed.
        if (was != local.end() && was->second == e.md5) continue;
        found.changed.push_back(e.name);
        found.bytes = saturatingAdd(found.bytes, e.size);
        // The entry is moved last, since the two lines above still read its name and size.
        found.entries[e.name] = std::move(e);
    }
    return found;
}

}  // namespace tw
