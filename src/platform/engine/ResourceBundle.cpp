/*
 * Loads a zip bundle whole into memory: the index is read first, then each asset it lists is
 * checked, read and kept as bytes, so the archive is closed once reading ends. One byte budget
 * runs through the index and all assets, and a failed check throws, so no half-filled bundle is
 * returned. Templates get only a shape check at load and become an ObjectTemplate when first asked
 * for. The background load runs the same read on a worker thread and publishes the bundle or an
 * error text through an atomic flag.
 */
#include "platform/engine/ResourceBundle.h"

#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include "platform/engine/Json.h"

#include <optional>

#include "platform/engine/ObjectTemplate.h"

namespace tw {
namespace {

using nlohmann::json;


std::string zipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    // The text belongs to the zip_error_t, so it is copied before zip_error_fini frees it.
    std::string why = zip_error_strerror(&e);
    zip_error_fini(&e);
    return why;
}

// True when `entry` is a relative path that stays inside the archive.
bool staysInside(const std::string& entry) {
    if (entry.empty() || entry.front() == '/' || entry.front() == '\\') return false;
    // A NUL would end the name early in the c_str() handed to libzip, so the name checked here
    // would not be the name looked up.
    if (entry.find('\\') != std::string::npos || entry.find('\0') != std::string::npos) return false;
    if (entry.size() > 1 && entry[1] == ':') return false;
    std::size_t start = 0;
    // The <= lets a trailing slash yield one last empty part: "a/" gives "a", then "" at position
    // 2, and is refused. "a/b" ends after "b".
    while (start <= entry.size()) {
        std::size_t end = entry.find('/', start);
        if (end == std::string::npos) end = entry.size();
        std::string part = entry.substr(start, end - start);
        if (part == ".." || part == "." || part.empty()) return false;
        start = end + 1;
    }
    return true;
}

// Owns the open zip handle for the length of a read. It cannot be copied, since two owners would
// discard the same handle twice.
class Archive {
public:
    explicit Archive(const std::string& path) : path_(path) {
        int error = 0;
        // ZIP_CHECKCONS adds libzip's consistency checks at opening. When this fails zip_ stays
        // null and the constructor throws, so the destructor does not run.
        zip_ = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip_) throw ResourceBundleError("bundle " + path + ": not a readable zip archive: " + zipErrorText(error));
    }
    ~Archive() { zip_discard(zip_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool has(const std::string& entry) const { return zip_name_locate(zip_, entry.c_str(), 0) >= 0; }

    // Reads an entry whole, charging its uncompressed size (as the archive declares it, before
    // anything is allocated) to `budget`: an entry that would pass what is left is refused.
    std::string read(const std::string& entry, std::uint64_t& budget, std::uint64_t limit) const {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw ResourceBundleError("bundle " + path_ + ": entry " + entry + " is missing");
        // The size is compared with what is left, not added to a running total, so a huge declared
        // size cannot overflow. With 100 bytes left, an entry of 100 passes and leaves 0; one of
        // 101 is refused.
        if (st.size > budget)
            throw ResourceBundleError("bundle " + path_ + ": entry " + entry + " (" + std::to_string(st.size) +
                                      " bytes) takes the bundle past its " + std::to_string(limit) + "-byte limit of uncompressed content");
        budget -= st.size;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip_, entry.c_str(), 0), &zip_fclose);
        if (!file) throw ResourceBundleError("bundle " + path_ + ": cannot read entry " + entry);
        std::string bytes(static_cast<std::size_t>(st.size), '\0');
        // An empty entry skips the read and counts as 0 bytes, which matches its size. Otherwise
        // one call asks for everything, and a short result is treated as corruption.
        zip_int64_t n = bytes.empty() ? 0 : zip_fread(file.get(), bytes.data(), bytes.size());
        if (n < 0 || static_cast<zip_uint64_t>(n) != st.size)
            throw ResourceBundleError("bundle " + path_ + ": entry " + entry + " is corrupt: " +
                                      zip_error_strerror(zip_file_get_error(file.get())));
        return bytes;
    }

private:
    std::string path_;
    zip_t* zip_ = nullptr;
};

// The index and templates are parsed into JSON values, which cost many times their text; nesting is
// what multiplies most ("[[[[..." holds a vector per byte), so both are bounded.
constexpr std::uint64_t MaxJsonBytes = 4u * 1024 * 1024;
constexpr int MaxJsonDepth = 128;

// Thrown by the parse callback below to get out of the parser; its own type keeps it apart from
// the JSON library's exceptions.
struct TooDeep {};

// Parses `text`; nullopt when it is not JSON, ResourceBundleError (naming `what`) when it is too
// large or nested too deep.
std::optional<json> parseLimited(const std::string& text, const std::string& what) {
    if (text.size() > MaxJsonBytes)
        throw ResourceBundleError(what + " is " + std::to_string(text.size()) + " bytes, more than the " + std::to_string(MaxJsonBytes) +
                                  "-byte limit for JSON");
    try {
        json doc = json::parse(
            text,
            [](int depth, json::parse_event_t, json&) {
                // Throwing ends the parse at once. Returning false would only drop this value and
                // let the parser go on through the deeper levels. The parser's no-exceptions
                // setting covers its own syntax errors, not this throw.
                if (depth > MaxJsonDepth) throw TooDeep{};
                return true;
            },
            false);
        if (doc.is_discarded()) return std::nullopt;
        return doc;
    } catch (const TooDeep&) {
        throw ResourceBundleError(what + " nests deeper than the limit of " + std::to_string(MaxJsonDepth) + " levels");
    }
}

// Bytes 00 00 01 00 give 256. Each char goes through uint8_t first, because a signed char of 0xFF
// would otherwise widen to all ones. The caller must make sure that four bytes exist from `at`.
std::uint32_t bigEndian32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

}  // namespace

const char* assetTypeName(AssetType type) {
    switch (type) {
        case AssetType::Template: return "template";
        case AssetType::Image: return "image";
        case AssetType::Text: return "text";
        case AssetType::Binary: return "binary";
    }
    return "binary";
}

// Compares against assetTypeName, so the spellings live in one place. A new type has to be added
// both to that switch and to this list. The match is exact, including case.
AssetType parseAssetType(const std::string& name) {
    for (AssetType t : {AssetType::Template, AssetType::Image, AssetType::Text, AssetType::Binary})
        if (name == assetTypeName(t)) return t;
    throw ResourceBundleError("unknown asset type \"" + name + "\" (template, image, text or binary)");
}

// Takes the size from the header bytes alone, without decoding the picture. The outputs count only
// when it returns true, as a JPEG with a zero side has already written them when it returns false.
bool readImageSize(const std::string& b, int& width, int& height, std::string& format) {
    static const char png[] = "\x89PNG\r\n\x1a\n";
    // The signature fills bytes 0 to 7, the first chunk's length 8 to 11 and its name 12 to 15;
    // width and height follow at 16 and 20, hence the minimum of 24 bytes.
    if (b.size() >= 24 && b.compare(0, 8, png, 8) == 0 && b.compare(12, 4, "IHDR") == 0) {
        std::uint32_t w = bigEndian32(b, 16), h = bigEndian32(b, 20);
        // The upper bound keeps both values within int for the casts below.
        if (w == 0 || h == 0 || w > 0x7fffffff || h > 0x7fffffff) return false;
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        format = "png";
        return true;
    }
    if (b.size() >= 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        // Walk the marker segments to the first start-of-frame (SOF0..SOF15 but DHT, JPG, DAC).
        std::size_t at = 2;
        while (at + 4 <= b.size()) {
            if (std::uint8_t(b[at]) != 0xFF) return false;
            std::uint8_t marker = std::uint8_t(b[at + 1]);
            // Extra 0xFF bytes may pad the space before a marker; moving on by one makes the next
            // 0xFF the candidate start.
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            std::size_t length = (std::size_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
            // The length counts its own two bytes, so a smaller value is malformed.
            if (length < 2) return false;
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                // The frame header holds the length, one precision byte, then height before width;
                // the last byte read is at + 8.
                if (at + 9 > b.size()) return false;
                height = (int(std::uint8_t(b[at + 5])) << 8) | std::uint8_t(b[at + 6]);
                width = (int(std::uint8_t(b[at + 7])) << 8) | std::uint8_t(b[at + 8]);
                format = "jpeg";
                return width > 0 && height > 0;
            }
            // Skips the two marker bytes and the segment: from 2 with a length of 16, the next
            // marker is at 20.
            at += 2 + length;
        }
    }
    return false;
}

// `stop` may be null. It is polled once per asset, so a request to stop takes effect between
// assets, not within one.
std::shared_ptr<ResourceBundle> ResourceBundle::read(const std::string& path, const std::atomic<bool>* stop, std::uint64_t maxBytes) {
    Archive archive(path);
    std::uint64_t budget = maxBytes;
    if (!archive.has(IndexEntry)) throw ResourceBundleError("bundle " + path + ": no index " + IndexEntry);
    std::optional<json> parsed = parseLimited(archive.read(IndexEntry, budget, maxBytes), "bundle " + path + ": " + IndexEntry);
    if (!parsed) throw ResourceBundleError("bundle " + path + ": " + IndexEntry + " is not valid JSON");
    json& index = *parsed;
    // The order of the tests matters: each one makes the next lookup valid. The message quotes at
    // most 64 characters of a wrong format value, so a huge one cannot flood it.
    if (!index.is_object() || !index.contains("format") || !index["format"].is_string() || index["format"].get<std::string>() != Format)
        throw ResourceBundleError("bundle " + path + ": " + IndexEntry + " is not a " + Format + " index (\"format\": " +
                                  (index.is_object() && index.contains("format") ? index["format"].dump().substr(0, 64) : std::string("missing")) + ")");
    if (!index.contains("assets") || !index["assets"].is_array())
        throw ResourceBundleError("bundle " + path + ": " + IndexEntry + " has no \"assets\" array");

    auto bundle = std::make_shared<ResourceBundle>();
    bundle->path_ = path;
    for (const auto& entry : index["assets"]) {
        // Relaxed order is enough because the flag carries no other data with it.
        if (stop && stop->load(std::memory_order_relaxed)) throw ResourceBundleError("bundle " + path + ": load abandoned");
        if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("path") ||
            !entry["path"].is_string() || !entry.contains("type") || !entry["type"].is_string())
            throw ResourceBundleError("bundle " + path + ": an index entry needs \"name\", \"type\" and \"path\" strings");
        BundleAsset asset;
        asset.name = entry["name"].get<std::string>();
        const std::string entryPath = entry["path"].get<std::string>();
        asset.entry = entryPath;
        try {
            asset.type = parseAssetType(entry["type"].get<std::string>());
        } catch (const ResourceBundleError& e) {
            // parseAssetType knows only the type's name, so its error is thrown again with the
            // bundle and entry in front.
            throw ResourceBundleError("bundle " + path + ": entry " + entryPath + ": " + e.what());
        }
        if (!staysInside(entryPath))
            throw ResourceBundleError("bundle " + path + ": index entry " + entryPath + " leaves the bundle");
        if (!archive.has(entryPath))
            throw ResourceBundleError("bundle " + path + ": index entry " + entryPath + " is missing from the archive");
        // Name and type together must be unique: an image and a text may both be called "logo".
        // This and the path checks come before the read, so a refused entry is not unpacked.
        if (bundle->find(asset.name, asset.type))
            throw ResourceBundleError("bundle " + path + ": two " + assetTypeName(asset.type) + " assets named " + asset.name);
        asset.bytes = archive.read(entryPath, budget, maxBytes);
        switch (asset.type) {
            case AssetType::Template: {
                // This parsed document is dropped after the check; the asset keeps the text, which
                // storedTemplate parses again.
                std::optional<json> parsedDoc = parseLimited(asset.bytes, "bundle " + path + ": entry " + entryPath);
                if (!parsedDoc) throw ResourceBundleError("bundle " + path + ": entry " + entryPath + " is not valid JSON");
                const json& doc = *parsedDoc;
                if (!doc.is_object() || !doc.contains("objects") || !doc["objects"].is_array())
                    throw ResourceBundleError("bundle " + path + ": entry " + entryPath + ": expected {\"objects\": [...]}");
                break;
            }
            case AssetType::Image:
                if (!readImageSize(asset.bytes, asset.width, asset.height, asset.format))
                    throw ResourceBundleError("bundle " + path + ": entry " + entryPath + " is not a PNG or JPEG image");
                break;
            case AssetType::Text:
            case AssetType::Binary:
                break;
        }
        bundle->assets_.push_back(std::move(asset));
    }
    return bundle;
}

// Builds the template on the first call and keeps it in stored_, so later calls share one object.
// Assets of another type give nullptr. Templates nested by name are looked up in the bundle passed
// in, which should be the one holding this asset.
std::shared_ptr<const ObjectTemplate> BundleAsset::storedTemplate(const ResourceBundle& bundle) const {
    if (type != AssetType::Template) return nullptr;
    if (!stored_)
        stored_ = ObjectTemplate::fromJson(bytes, bundle.path() + ":" + entry, name, [&bundle](const std::string& other) {
            const BundleAsset* a = bundle.find(other);
            return a && a->type == AssetType::Template ? std::optional<std::string>(a->bytes) : std::nullopt;
        });
    return stored_;
}

// Gives the first match in index order, whatever its type. The pointer leads into assets_ and is
// valid only until unload or the bundle's end.
const BundleAsset* ResourceBundle::find(const std::string& name) const {
    for (const auto& a : assets_)
        if (a.name == name) return &a;
    return nullptr;
}

const BundleAsset* ResourceBundle::find(const std::string& name, AssetType type) const {
    for (const auto& a : assets_)
        if (a.name == name && a.type == type) return &a;
    return nullptr;
}

// clear() destroys the assets but keeps the vector's storage, so shrink_to_fit asks for that back
// too. The flag tells an unloaded bundle from one that had no assets.
void ResourceBundle::unload() {
    assets_.clear();
    assets_.shrink_to_fit();
    unloaded_ = true;
}

struct ResourceBundleLoad::State {
    std::string path;
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};
    std::shared_ptr<ResourceBundle> bundle;  // written by the worker before `done`
    std::string error;
    std::thread worker;
    // Dropping the last handle asks the worker to stop and then waits for it, since it still uses
    // these members. The wait can last as long as the step in hand, such as reading one asset.
    ~State() {
        stop = true;
        if (worker.joinable()) worker.join();
    }
};

ResourceBundleLoad ResourceBundleLoad::start(const std::string& path) {
    ResourceBundleLoad load;
    load.state_ = std::make_shared<State>();
    load.state_->path = path;
    State* s = load.state_.get();
    // The worker gets a plain pointer. A shared_ptr could make it the last owner, and the
    // destructor would then join the thread from within itself. The path is set before the thread
    // starts, so it needs no lock.
    s->worker = std::thread([s] {
        // Background work yields to the frame thread when the cores are busy.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
        // An exception leaving a thread function would end the process, so each one becomes text.
        // An empty message is replaced, which lets a non-empty error stand for failure.
        try {
            s->bundle = ResourceBundle::read(s->path, &s->stop);
        } catch (const std::exception& e) {
            s->error = e.what();
            if (s->error.empty()) s->error = "bundle " + s->path + ": unreadable";
        } catch (...) {
            s->error = "bundle " + s->path + ": unreadable";
        }
        // The release store pairs with the acquire load in isDone: whoever sees true also sees the
        // finished bundle and error.
        s->done.store(true, std::memory_order_release);
    });
    return load;
}

// A handle without state, as from default construction, reports false.
bool ResourceBundleLoad::isDone() const { return state_ && state_->done.load(std::memory_order_acquire); }

// nullptr means either still running or failed; isDone and error tell the two apart. Asking isDone
// first keeps callers from reading the field while the worker writes it.
std::shared_ptr<ResourceBundle> ResourceBundleLoad::bundle() const { return isDone() ? state_->bundle : nullptr; }

std::string ResourceBundleLoad::error() const { return isDone() ? state_->error : std::string(); }

// The path does not change after start, so it can be read during the load. The static empty string
// gives the returned reference something lasting to point to when there is no state.
const std::string& ResourceBundleLoad::path() const {
    static const std::string none;
    return state_ ? state_->path : none;
}

}  // namespace tw
