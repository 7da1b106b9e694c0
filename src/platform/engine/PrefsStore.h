#pragma once
// PrefsStore: the persistent key/value preferences, one JSON file of strings. Every write goes to a
// temporary file that is flushed to disk and renamed over the old one, so a crash mid-write keeps
// the old values. A missing file is an empty store; an unreadable one is reported and treated as
// empty (its content is left on disk until the next write replaces it).
#include <map>
#include <string>

namespace tw {

class PrefsStore {
public:
    explicit PrefsStore(std::string path);
    std::string GetString(const std::string& key, const std::string& fallback = "") const;
    void SetString(const std::string& key, const std::string& value);
    bool HasKey(const std::string& key) const { return values_.count(key) > 0; }
    void DeleteKey(const std::string& key);
    // Numbers are kept as their decimal text; a key whose text is no such number reads as `fallback`.
    int GetInt(const std::string& key, int fallback = 0) const;
    void SetInt(const std::string& key, int value);
    float GetFloat(const std::string& key, float fallback = 0) const;
    void SetFloat(const std::string& key, float value);
    void DeleteAll();
    // Every change is already written when it is made; Save writes the file again, flushed to disk.
    void Save() const { save(); }
    const std::string& path() const { return path_; }

private:
    void save() const;
    std::string path_;
    std::map<std::string, std::string> values_;
};

}  // namespace tw
