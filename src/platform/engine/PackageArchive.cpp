/*
 * Takes one entry's bytes out of a zip archive that a jar URL names. The URL is first split into
 * an archive path and an entry name, which are then what the reader takes. No state is kept
 * between calls: each read opens the archive, checks the entry's declared size and closes both
 * handles again, on a throw as well.
 */
#include "platform/engine/PackageArchive.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace tw {

bool splitJarUrl(const std::string& url, std::string& archive, std::string& entry) {
    const std::string prefix = "jar:file://";
    if (url.rfind(prefix, 0) != 0) return false;
    // Text after the prefix such as /data/base.apk!/assets/a.txt is cut at the first "!/" into
    // /data/base.apk and assets/a.txt.
    auto bang = url.find("!/", prefix.size());
    if (bang == std::string::npos) return false;
    archive = url.substr(prefix.size(), bang - prefix.size());
    entry = url.substr(bang + 2);
    return true;
}

std::string readArchiveEntry(const std::string& archive, const std::string& entry) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error), &zip_discard);
    if (!zip) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        std::string why = zip_error_strerror(&e);
        zip_error_fini(&e);
        throw std::runtime_error("cannot open package archive " + archive + ": " + why);
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip.get(), entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw std::runtime_error("no entry " + entry + " in package archive " + archive);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip.get(), entry.c_str(), 0), &zip_fclose);
    if (!file) throw std::runtime_error("cannot read " + entry + " in package archive " + archive);
    // The size in the archive's header is only a claim: the bytes are read as they come, so a corrupt
    // header costs no more memory than the entry really holds.
    std::string bytes;
    char chunk[64 * 1024];
    zip_int64_t n = 0;
    // Testing with <= forces one more read once the declared size is reached: it returns 0 at a
    // true end, while surplus bytes make the sizes differ and the check below throws.
    while (bytes.size() <= st.size && (n = zip_fread(file.get(), chunk, sizeof chunk)) > 0)
        bytes.append(chunk, static_cast<std::size_t>(n));
    if (n < 0 || bytes.size() != st.size)
        throw std::runtime_error("cannot read " + entry + " in package archive " + archive);
    return bytes;
}

}  // namespace tw
