#pragma once
// ResourceBundle: a packed resource archive, read from a file in the background.
//
// A bundle is a zip archive (any zip tool can build one) holding an index "bundle.json" and the
// asset files it names:
//   {"format": "tidewell-bundle", "version": 1,
//    "assets": [{"name": "ui/hero", "type": "template", "path": "assets/ui/hero.json"},
//               {"name": "ui/icon", "type": "image", "path": "assets/ui/icon.png"}, ...]}
// Types: "template" (a stored object hierarchy in the JSON scene format), "image" (PNG or JPEG,
// kept encoded with its size read from the header; decoding into pixels is the renderer's),
// "text" (UTF-8) and "binary". A name may appear once per type. Entry paths are relative and stay
// inside the archive: absolute paths, "..", and entries missing from the archive are refused.
// The index and the entries together may hold at most MaxBytes uncompressed (as the archive
// declares each entry's size, checked before the entry is read): a small archive of highly
// compressed entries cannot make the host hold gigabytes. The index and each template are JSON of
// at most 4 MiB, nested at most 128 levels.
//
// Ownership: a ResourceBundle is immutable once read and shared (shared_ptr) by the scripts, its
// load operation and the templates instantiated from it. ResourceBundleLoad is a cheap handle on a
// load: the worker thread reads and decodes the whole archive, and the main thread polls isDone().
// Threads: the worker touches only the load's own state, and publishes the result with a release
// store of `done`; destroying the last handle asks the worker to stop and joins it.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tw {

class ObjectTemplate;
class ResourceBundle;

struct ResourceBundleError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class AssetType { Template, Image, Text, Binary };
// "template", "image", "text", "binary"; parseAssetType throws ResourceBundleError for other names.
const char* assetTypeName(AssetType type);
AssetType parseAssetType(const std::string& name);

// One asset of a bundle.
struct BundleAsset {
    std::string name;
    AssetType type = AssetType::Binary;
    std::string entry;  // the archive entry it was read from
    std::string bytes;  // the entry's content (for templates, the JSON text)
    // Templates only: the stored hierarchy, made on first use on the main thread (the worker only
    // checks the JSON, because the component types it names live in the main thread's registry).
    // Throws StoredObjectError naming the bundle and entry when the template does not load. Its
    // template entries name other template assets of `bundle`.
    std::shared_ptr<const ObjectTemplate> storedTemplate(const ResourceBundle& bundle) const;
    int width = 0, height = 0;  // images only
    std::string format;  // images only: "png" or "jpeg"

private:
    mutable std::shared_ptr<const ObjectTemplate> stored_;
};

class ResourceBundle : public std::enable_shared_from_this<ResourceBundle> {
public:
    static constexpr const char* IndexEntry = "bundle.json";
    static constexpr const char* Format = "tidewell-bundle";
    // The most uncompressed bytes one bundle may hold, index included: bundles are loaded whole,
    // and a phone has a few hundred megabytes for the whole game.
    static constexpr std::uint64_t MaxBytes = 128u * 1024 * 1024;

    // Reads and decodes the whole bundle now. Throws ResourceBundleError naming the file and, for
    // index faults, the entry; past `maxBytes`, naming the entry and the limit.
    static std::shared_ptr<ResourceBundle> read(const std::string& path, const std::atomic<bool>* stop = nullptr,
                                                std::uint64_t maxBytes = MaxBytes);

    const std::string& path() const { return path_; }
    // The asset of that name (and type), or nullptr.
    const BundleAsset* find(const std::string& name) const;
    const BundleAsset* find(const std::string& name, AssetType type) const;
    const std::vector<BundleAsset>& assets() const { return assets_; }
    // Drops the assets; finds fail afterwards. Instantiated copies are unaffected.
    void unload();
    bool unloaded() const { return unloaded_; }

private:
    std::string path_;
    std::vector<BundleAsset> assets_;
    bool unloaded_ = false;
};

// The size of a PNG or JPEG from its header; false when the bytes are neither.
bool readImageSize(const std::string& bytes, int& width, int& height, std::string& format);

class ResourceBundleLoad {
public:
    // Starts reading `path` on a worker thread.
    static ResourceBundleLoad start(const std::string& path);

    bool isDone() const;
    // The bundle, or nullptr while loading and when the file holds no loadable bundle.
    std::shared_ptr<ResourceBundle> bundle() const;
    // Why no bundle was loaded ("" while loading and on success).
    std::string error() const;
    const std::string& path() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace tw
