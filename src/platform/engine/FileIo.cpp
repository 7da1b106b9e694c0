/*
 * Reads whole files and replaces them atomically. Reads first rule out devices and pipes;
 * readWholeFile reports failures as std::system_error, while readFileIfPresent turns them into an
 * empty optional. Writes fill a temporary file beside the target and rename it into place once its
 * contents are complete.
 */
#include "platform/engine/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace tw {

std::ifstream openForReading(const std::string& path, std::ios::openmode mode) {
    std::error_code ec;
    // Opening a directory for reading can succeed on POSIX systems and fail only at the first
    // read, so it is refused here with a clear error.
    if (std::filesystem::is_directory(path, ec))
        throw std::system_error(EISDIR, std::generic_category(), "Could not read file '" + path + "'");
    // The stream need not set errno, so a stale value is cleared first and ENOENT stands in when
    // none is given.
    errno = 0;
    std::ifstream in(path, std::ios::binary | mode);
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "Could not read file '" + path + "'");
    return in;
}

namespace {
// A path that names something other than a regular file (a device such as /dev/zero, a pipe): a
// whole-file read of it would never end or would grow without bound.
bool namesANonRegularFile(const std::string& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    // Missing paths and directories give false, leaving openForReading to report them.
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}
}  // namespace

std::string readWholeFile(const std::string& path) {
    if (namesANonRegularFile(path))
        throw std::system_error(EINVAL, std::generic_category(), "Could not read file '" + path + "': not a regular file");
    std::ifstream in = openForReading(path);
    std::ostringstream text;
    text << in.rdbuf();
    // Tests the input stream, not text: an empty file sets only text's fail bit and correctly
    // yields an empty string.
    if (in.bad()) throw std::system_error(EIO, std::generic_category(), "Could not read file '" + path + "'");
    return text.str();
}

std::optional<std::string> readFileIfPresent(const std::string& path) {
    if (namesANonRegularFile(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

void syncFileSystem(const std::string& path) {
    // The descriptor only names the file system to flush. This is best effort: failures are not
    // reported.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

void writeFileAtomically(const std::string& path, const std::string& bytes, bool durable) {
    namespace fs = std::filesystem;
    fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    // Kept in the target's directory because rename cannot cross file systems; the process id
    // keeps two processes from sharing a temporary file.
    std::string temp = path + ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + temp);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the data: if 6 of 10 bytes go out, the next pass sends the
        // remaining 4.
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved at once, as the cleanup calls may overwrite errno.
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
    // Readers see either the old file or the complete new one, and a failure here leaves the old
    // one in place.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temp.c_str());
        throw std::system_error(e, std::generic_category(), "cannot replace " + path);
    }
}

}  // namespace tw
