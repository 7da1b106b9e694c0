// Fuzzes resource bundles through ResourceBundle::read, the worker's whole reading of a file. An
// input that starts with "PK" is written as the archive itself; any other input is an index and up
// to three entries, split by "--" lines, packed as "bundle.json", "a", "b" and "c" of a real zip, so
// that mutations reach the index and the entries rather than the zip structure. A read gives a
// bundle whose assets keep their limits, or a ResourceBundleError naming the bundle; a template
// asset then loads or raises an error with a message.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "FuzzSupport.h"
#include "platform/engine/Log.h"
#include "platform/engine/ObjectTemplate.h"
#include "platform/engine/ResourceBundle.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bundle fuzz: %s\n", what.c_str());
    std::abort();
}

void writeZip(const std::string& path, const std::vector<std::string>& parts) {
    static const char* const names[] = {"bundle.json", "a", "b", "c"};
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) fail("cannot write the scratch archive");
    for (std::size_t i = 0; i < parts.size(); ++i) {
        zip_source_t* src = zip_source_buffer(zip, parts[i].data(), parts[i].size(), 0);
        if (!src || zip_file_add(zip, names[i], src, ZIP_FL_OVERWRITE) < 0) fail("cannot add an entry");
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) fail("cannot close the scratch archive");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Log::setStderrEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::string path = fuzz::scratch().str() + "/fuzz.bundle";
    if (input.rfind("PK", 0) == 0)
        fuzz::scratch().write("fuzz.bundle", input);
    else
        writeZip(path, fuzz::splitParts(input, "--", 4));

    std::shared_ptr<ResourceBundle> bundle;
    try {
        bundle = ResourceBundle::read(path);
    } catch (const ResourceBundleError& e) {
        if (std::string(e.what()).rfind("bundle " + path, 0) != 0) fail(std::string("an error that does not name the bundle: ") + e.what());
        return 0;
    }
    std::uint64_t total = 0;
    for (const BundleAsset& asset : bundle->assets()) {
        total += asset.bytes.size();
        if (asset.entry.empty() || asset.entry.front() == '/' || ("/" + asset.entry + "/").find("/../") != std::string::npos)
            fail("an asset read from outside the archive: " + asset.entry);
        if (asset.type == AssetType::Image && (asset.width <= 0 || asset.height <= 0 || (asset.format != "png" && asset.format != "jpeg")))
            fail("an image asset without a size or format");
        if (bundle->find(asset.name, asset.type) != &asset) fail("two assets of one name and type");
        if (asset.type == AssetType::Template) {
            try {
                asset.storedTemplate(*bundle);
            } catch (const std::exception& e) {
                if (!*e.what()) fail("a template error without a message");
            }
        }
    }
    if (total > ResourceBundle::MaxBytes) fail("a bundle above its budget");
    bundle->unload();
    if (!bundle->assets().empty() || bundle->find("a")) fail("an unloaded bundle still finds assets");
    return 0;
}
