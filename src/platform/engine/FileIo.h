#pragma once
// FileIo: the host's few whole-file operations, in one place. Reading gives a file's whole content,
// with a clear error naming the path (or nothing, for a file that may be absent); writing replaces a
// file atomically through a temporary beside it. Plain functions: the caller owns every string.
#include <fstream>
#include <optional>
#include <string>

namespace tw {

// Opens a file for binary reading. Throws std::system_error "Could not read file 'PATH'" when it is
// missing, unreadable or a directory (a directory opens on some systems and then reads as nothing).
std::ifstream openForReading(const std::string& path, std::ios::openmode mode = {});
// The whole content of a file; throws as openForReading, or naming the path when a read fails or the
// path names a device or a pipe (whose content would never end).
std::string readWholeFile(const std::string& path);
// The whole content of a file, or nothing when it cannot be opened or read or is not a regular file
// (an optional file).
std::optional<std::string> readFileIfPresent(const std::string& path);

// Writes `bytes` to `path` through a temporary file in the same directory, renamed into place:
// readers see the old content or the new, never a part. With `durable` the data is flushed to disk
// before the rename (for a crash of the machine, not only of the process). Missing parent folders
// are made. Throws std::system_error.
void writeFileAtomically(const std::string& path, const std::string& bytes, bool durable = true);
// Flushes every written file of the file system holding `path` to disk.
void syncFileSystem(const std::string& path);

}  // namespace tw
