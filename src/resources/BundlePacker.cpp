/*
 * Packs a folder into a zip archive with an index of its assets. Every file is read, classified
 * and checked before the archive is opened, so a bad source file throws while an earlier archive
 * at the same path is still untouched. The index entries and the file contents are built in the
 * same order and matched by position when they are added. All contents are held in memory at once
 * until the archive is closed.
 */
#include "resources/BundlePacker.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/engine/Json.h"

#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ResourceBundle.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes exact on platforms that translate line ends in text mode.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

AssetType classify(const fs::path& file, const std::string& bytes) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".json") {
        // Parsing without exceptions yields a discarded value for broken JSON, which is not an
        // object, so the file is packed as text. An "objects" member that is not an array gives
        // text too.
        json doc = json::parse(bytes, nullptr, false);
        if (doc.is_object() && doc.contains("objects") && doc["objects"].is_array()) return AssetType::Template;
        return AssetType::Text;
    }
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") return AssetType::Image;
    static const std::set<std::string> text = {".txt", ".lua", ".md", ".csv", ".xml", ".html", ".ini", ".cfg", ".yaml", ".yml"};
    return text.count(ext) ? AssetType::Text : AssetType::Binary;
}

}  // namespace

BundlePackResult packBundle(const std::string& sourceDir, const std::string& outFile) {
    const fs::path source = fs::weakly_canonical(sourceDir);
    if (!fs::is_directory(source)) throw std::runtime_error("bundle source " + sourceDir + " is not a folder");
    // Canonical paths let the output be recognised below when it lies inside the source folder, so
    // a second run does not pack the previous archive. The weak form also accepts an output that
    // does not exist yet.
    const fs::path out = fs::weakly_canonical(outFile);

    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(source))
        if (e.is_regular_file() && fs::weakly_canonical(e.path()) != out) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the order of index and entries the
    // same from run to run.
    std::sort(files.begin(), files.end());

    // The contents stay alive until zip_close, which reads the buffers.
    std::vector<std::unique_ptr<std::string>> contents;
    json assets = json::array();
    for (const auto& file : files) {
        const std::string rel = fs::relative(file, source).generic_string();
        auto bytes = std::make_unique<std::string>(readFile(file));
        AssetType type = classify(file, *bytes);
        if (type == AssetType::Template) {
            try {
                // The result is dropped: loading serves only to reject a broken template now, with
                // its file named.
                ObjectTemplate::fromJson(*bytes, file.string());
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("bundle source: ") + e.what());
            }
        } else if (type == AssetType::Image) {
            int w = 0, h = 0;
            std::string format;
            if (!readImageSize(*bytes, w, h, format)) throw std::runtime_error(file.string() + " is not a PNG or JPEG image");
        }
        // The name loses only the last extension while the path keeps it: "ui/hero.v2.png" is
        // named "ui/hero.v2" and stored as "assets/ui/hero.v2.png".
        std::string name = (fs::path(rel).parent_path() / fs::path(rel).stem()).generic_string();
        assets.push_back({{"name", name}, {"type", assetTypeName(type)}, {"path", "assets/" + rel}});
        contents.push_back(std::move(bytes));
    }
    json index = {{"format", ResourceBundle::Format}, {"version", 1}, {"assets", assets}};
    auto indexText = std::make_unique<std::string>(index.dump(1));

    int error = 0;
    zip_t* zip = zip_open(outFile.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error("cannot write bundle " + outFile + ": " + why);
    }
    auto add = [&](const std::string& name, const std::string& bytes) {
        // The last argument, 0, leaves the buffer owned by the string, so libzip will not free it.
        zip_source_t* src = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        if (!src || zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over the source only when the add succeeds; after a failure it
            // must be freed here. The error text is copied before zip_discard frees the handle it
            // comes from.
            if (src) zip_source_free(src);
            std::string why = zip_strerror(zip);
            zip_discard(zip);
            throw std::runtime_error("cannot write bundle " + outFile + ": " + name + ": " + why);
        }
    };
    add(ResourceBundle::IndexEntry, *indexText);
    for (std::size_t i = 0; i < contents.size(); ++i) add(assets[i]["path"].get<std::string>(), *contents[i]);
    // The data is written here, so a full disk shows up at this call. A failed close leaves the
    // handle open, and it still has to be discarded.
    if (zip_close(zip) != 0) {
        std::string why = zip_strerror(zip);
        zip_discard(zip);
        throw std::runtime_error("cannot write bundle " + outFile + ": " + why);
    }
    // Counts the assets without the index entry.
    return {static_cast<int>(contents.size())};
}

}  // namespace tw
