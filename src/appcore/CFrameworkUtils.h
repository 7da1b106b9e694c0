#pragma once
// CFrameworkUtils: where the game's files live, and small file helpers. Paths derive from the
// engine's application facts (data directory, persistent data directory, platform identity):
//   ExternalResPath(false)  persistent data directory + "/tidewell/": the writable copy of the game
//   AppContentPath()        the package content: a jar:file URL on Android, "/Raw/" on iOS,
//                           "/StreamingAssets/" of the data directory elsewhere
//   LuaPath                 the script directory, fixed on first use: "{persistent}/tidewell/lua"
// In a development run (Application::developmentSource set) all three point into the source folder:
// "{source}/", "{source}/" and "{source}/lua".
// Digests are MD5 as 32 lower-case hexadecimal digits. Stateless; main thread.
#include <cstdint>
#include <optional>
#include <string>

namespace tw {

class CFrameworkUtils {
public:
    static std::string ExternalResPath(bool isDebug);
    static std::string AppContentPath();
    static const std::string& LuaPath();
    static int GetPlatform() { return 2; }
    // The whole text of "version.txt" in writable storage, unchanged. Throws the file error (as
    // readWholeFile) when it is missing, unreadable or a directory.
    static std::string GetLocalVersion();
    // Throws std::runtime_error("md5file() fail, error:" + cause) on any failure.
    static std::string Md5file(const std::string& file);
    // Throws the file error (as readWholeFile) when the file is missing, unreadable or a directory.
    static std::int64_t LenOfFile(const std::string& file);
    // Both throw std::invalid_argument for an absent (nil) text.
    static std::string Md5(const std::optional<std::string>& source);
    static std::string HashToMD5Hex(const std::optional<std::string>& sourceStr);
};

}  // namespace tw
