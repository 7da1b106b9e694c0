/*
 * Holds all preferences as strings in a map that is filled once from the JSON file and answers
 * every read. A change goes to the map first, and then the whole map is written out again.
 * Integers and floats pass through SetString as text and are parsed again on each read, so a key
 * may be written as one type and read as another if its text fits.
 */
#include "platform/engine/PrefsStore.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "platform/engine/Json.h"

#include "platform/engine/FileIo.h"
#include "platform/engine/Log.h"

namespace tw {

namespace {

// The file is JSON, whose strings are UTF-8 text: a key or value that is not would make every later
// write of the whole file fail, so it is refused before it enters the store.
void requireUtf8(const char* what, const std::string& text, const std::string& key) {
    // Building a json string accepts any bytes; it is dump() that throws type_error on invalid
    // UTF-8, so the dump is the test and its text is dropped.
    try {
        (void)nlohmann::json(text).dump();
    } catch (const nlohmann::json::type_error&) {
        // The key may itself be the invalid text, so it is dumped with replacement characters; a
        // strict dump would throw again here.
        std::string shown = nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        throw std::invalid_argument(std::string("PrefsStore: the ") + what + " of key " + shown +
                                    " is not UTF-8 text; nothing was stored");
    }
}

}  // namespace

PrefsStore::PrefsStore(std::string path) : path_(std::move(path)) {
    std::optional<std::string> text = readFileIfPresent(path_);
    if (!text) return;
    // The false turns parse exceptions off: bad syntax gives a discarded value, tested next.
    auto doc = nlohmann::json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        Log::error("preferences file " + path_ + " is unreadable; starting with no preferences");
        return;
    }
    // Values that are not strings are skipped, so the next save leaves them out of the file.
    for (const auto& [key, value] : doc.items())
        if (value.is_string()) values_[key] = value.get<std::string>();
}

std::string PrefsStore::GetString(const std::string& key, const std::string& fallback) const {
    auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

void PrefsStore::SetString(const std::string& key, const std::string& value) {
    // Both checks come before the map changes, so a refused pair leaves the old value in place.
    requireUtf8("name", key, key);
    requireUtf8("value", value, key);
    values_[key] = value;
    save();
}

void PrefsStore::DeleteKey(const std::string& key) {
    // erase returns 0 for an absent key, which spares a rewrite of the file.
    if (values_.erase(key)) save();
}

int PrefsStore::GetInt(const std::string& key, int fallback) const {
    auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    int value = 0;
    const char* end = it->second.data() + it->second.size();
    auto [ptr, ec] = std::from_chars(it->second.data(), end, value);
    // The whole text must be used up: "12" gives 12, while "12px", an empty string and a number
    // too large for int give the fallback.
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
    // Starting from an object makes an empty store write {} and not null, which the constructor
    // would reject.
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) doc[key] = value;
    writeFileAtomically(path_, doc.dump(2));
}

}  // namespace tw
