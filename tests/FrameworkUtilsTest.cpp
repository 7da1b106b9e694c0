// Storage paths by platform, and the file and text digests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <system_error>

#include "appcore/CFrameworkUtils.h"
#include "platform/engine/FileIo.h"
#include "platform/engine/Engine.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Checks the static helpers for storage paths, digests and file access, mostly by comparing exact
// text. The path helpers take no engine and follow the application settings of the Engine the test
// has created. The file tests work in a temporary directory and expect failures as exceptions that
// name the path and the system's reason.
TEST(FrameworkUtils, PathsFollowThePlatform) {
    struct Case {
        PlatformId platform;
        bool isDebug;
        const char* external;
        const char* content;
    };
    // The paths are compared as plain text, so the ".." parts and the double slash must stay as
    // they are. In these rows the debug flag changes the external path for WindowsEditor but not
    // for Android, and MacEditor builds it from /data instead of the persistent path.
    const Case cases[] = {
        {PlatformId::Android, false, "/pers/tidewell/", "jar:file:///data/app.apk!/assets/"},
        {PlatformId::Android, true, "/pers/tidewell/", "jar:file:///data/app.apk!/assets/"},
        {PlatformId::IOS, false, "/pers/tidewell/", "/data/app.apk/Raw/"},
        {PlatformId::WindowsEditor, false, "/pers/tidewell/", "/data/app.apk/StreamingAssets/"},
        {PlatformId::WindowsEditor, true, "/data/app.apk/../../resource/Android/StreamingAssets/",
         "/data/app.apk/StreamingAssets/"},
        {PlatformId::Desktop, true, "/data/app.apk/../../resource/Android/StreamingAssets/",
         "/data/app.apk/StreamingAssets/"},
        {PlatformId::MacEditor, false, "/data//tidewell/", "/data/app.apk/StreamingAssets/"},
    };
    Engine engine;
    engine.application.dataPath = "/data/app.apk";
    engine.application.persistentDataPath = "/pers";
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.platform));
        engine.application.platform = c.platform;
        EXPECT_EQ(CFrameworkUtils::ExternalResPath(c.isDebug), c.external);
        EXPECT_EQ(CFrameworkUtils::AppContentPath(), c.content);
    }
    // The loop leaves the platform at its last row, MacEditor, yet the Lua path still lies under
    // the persistent path.
    EXPECT_EQ(CFrameworkUtils::LuaPath(), "/pers/tidewell/lua");
    EXPECT_EQ(CFrameworkUtils::GetPlatform(), 2);
}

TEST(FrameworkUtils, DigestsAreLowerCaseHex) {
    EXPECT_EQ(CFrameworkUtils::Md5(std::string("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(CFrameworkUtils::Md5(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(CFrameworkUtils::HashToMD5Hex(std::string("abc")), CFrameworkUtils::Md5(std::string("abc")));
    // A missing value is refused, while an empty text is valid input and has a digest.
    EXPECT_THROW(CFrameworkUtils::Md5(std::nullopt), std::invalid_argument);
    EXPECT_THROW(CFrameworkUtils::HashToMD5Hex(std::nullopt), std::invalid_argument);

    test::TempDir dir;
    std::string file = dir.write("abc.bin", "abc");
    EXPECT_EQ(CFrameworkUtils::Md5file(file), CFrameworkUtils::Md5(std::string("abc")));
    EXPECT_EQ(CFrameworkUtils::LenOfFile(file), 3);
    try {
        CFrameworkUtils::Md5file(dir.str() + "/missing");
        FAIL();
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:Could not read file", 0), 0u) << e.what();
    }
    EXPECT_THROW(CFrameworkUtils::LenOfFile(dir.str() + "/missing"), std::system_error);
}

TEST(FrameworkUtils, LocalVersionIsTheWholeFileText) {
    test::TempDir dir;
    Engine engine;
    engine.application.persistentDataPath = dir.str();
    // Before the file exists the call throws; it does not return an empty version.
    EXPECT_THROW(CFrameworkUtils::GetLocalVersion(), std::system_error);
    dir.write("tidewell/version.txt", "1.0.0.3\n");
    // The line break at the end is kept, so a caller comparing versions has to allow for it.
    EXPECT_EQ(CFrameworkUtils::GetLocalVersion(), "1.0.0.3\n");
}

// A directory where a file is expected raises the same file error as a missing file, with the
// path and the system's reason, instead of a length of 2^63 or an empty text.
TEST(FrameworkUtils, DirectoriesRaiseTheFileError) {
    test::TempDir dir;
    Engine engine;
    engine.application.persistentDataPath = dir.str();
    dir.write("tidewell/version.txt/inside", "1.0.0.3\n");  // version.txt is a directory
    dir.write("folder/file", "x");
    const std::string folder = dir.str() + "/folder", version = dir.str() + "/tidewell/version.txt";
    const std::string fifo = dir.str() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The optional read reports a device or a pipe as having no content, where readWholeFile
    // throws EINVAL for the same paths.
    EXPECT_FALSE(readFileIfPresent("/dev/zero"));
    EXPECT_FALSE(readFileIfPresent(fifo));
    struct Case {
        const char* name;
        std::function<void()> call;
        // The path the message must quote, followed by the errno value the exception must carry.
        std::string path;
        int code;
    };
    const Case cases[] = {
        {"LenOfFile of a directory", [&] { CFrameworkUtils::LenOfFile(folder); }, folder, EISDIR},
        {"LenOfFile of a missing file", [&] { CFrameworkUtils::LenOfFile(folder + "/missing"); }, folder + "/missing", ENOENT},
        {"GetLocalVersion of a directory", [] { CFrameworkUtils::GetLocalVersion(); }, version, EISDIR},
        {"readWholeFile of a directory", [&] { readWholeFile(folder); }, folder, EISDIR},
        // A device or a pipe would read forever (or block with no writer): refused before opening.
        {"readWholeFile of a device", [] { readWholeFile("/dev/zero"); }, "/dev/zero", EINVAL},
        {"readWholeFile of a pipe", [&] { readWholeFile(fifo); }, fifo, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call returns normally. It is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.code);
            EXPECT_EQ(std::string(e.what()).rfind("Could not read file '" + c.path + "'", 0), 0u) << e.what();
        }
    }
    try {
        CFrameworkUtils::Md5file(folder);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // A system_error is also a runtime_error, so the catch alone would accept the plain file
        // error; the prefix shows that Md5file added its own text and kept the path.
        EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:Could not read file '" + folder + "'", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace tw
