// Paced downloads against a server that counts its connections and the requests it answers at
// once: several files in flight over a few keep-alive connections, yet logged, counted and
// committed as one set in manifest order; a failure in the middle resumes with the first file not
// yet fetched; a refused digest, an error page and a body over its limit each end in the
// download-error pop-up; a body larger than memory should hold goes to the staging area; a staged
// body is whole whether it was held until kept or written as it arrived.
#include <sys/resource.h>

#include "hotupdate/UpdateStaging.h"
#include "support/HotUpdateFixture.h"
#include "support/TempDir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class PacedDownload : public test::HotUpdateFixture {
protected:
    static std::string nameOf(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "res/f%02d.txt", i);
        return name;
    }
    // `count` files, each answered after `delay`, and the new version.txt.
    Files publishFiles(int count, std::chrono::milliseconds delay) {
        Files files;
        for (int i = 0; i < count; ++i) files[nameOf(i)] = "content of file " + std::to_string(i);
        files["version.txt"] = "1.0.0.5";
        publish(control("1.0.0.5"), files);
        for (const auto& [name, content] : files) server.set("/res/" + name, {200, content, delay});
        return files;
    }
    // Frames at 30 a second, as the start-up screen runs.
    bool runPacedUntil(const std::function<bool()>& done) { return runUntil(done, 3000, 1.0 / 30); }
    bool popupShown() { return manager()->popPanel_root->activeSelf(); }

    std::vector<std::string> loggedNames;  // info lines that name a published file, in order
    Files published;
    LogCapture names{[this](LogLevel level, std::string_view text) {
        if (level == LogLevel::Info && published.count(std::string(text))) loggedNames.emplace_back(text);
    }};
};

TEST_F(PacedDownload, OverlapsRequestsOnAFewConnectionsAndCommitsInManifestOrder) {
    makePackage("1.0.0.3");
    published = publishFiles(40, 10ms);
    start();
    std::vector<int> counts;
    bool liveBeforeCommit = false;
    ASSERT_TRUE(runPacedUntil([&] {
        if (manager() && manager()->curState == HotUpdateState::HUS_Updating) {
            counts.push_back(manager()->curHotUpdateNum);
            bool committing = manager()->curHotUpdateNum == manager()->maxHotUpdateNum;
            if (!committing && fs::exists(persistent.path() / "tidewell" / nameOf(0))) liveBeforeCommit = true;
        }
        return gameStarted();
    }));
    EXPECT_GT(server.peakConcurrentRequests(), 1);
    EXPECT_LE(server.connections(), WebRequestPump::PoolConnectionsPerHost);
    EXPECT_FALSE(liveBeforeCommit);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(manager()->curHotUpdateNum, 41);
    std::vector<std::string> inOrder;
    for (const auto& [name, content] : published) inOrder.push_back(name);  // the manifest lists them sorted
    EXPECT_EQ(loggedNames, inOrder);
    for (const auto& [name, content] : published) EXPECT_EQ(stored(name), content) << name;
    EXPECT_FALSE(fs::exists(persistent.path() / "tidewell-staging"));
}

TEST_F(PacedDownload, AFailureInTheMiddleResumesWithTheFirstFileNotFetched) {
    makePackage("1.0.0.3");
    published = publishFiles(30, 5ms);
    server.set("/res/" + nameOf(12), {500, "down"});
    start();
    ASSERT_TRUE(runPacedUntil([&] { return popupShown(); }));
    EXPECT_EQ(manager()->curHotUpdateNum, 12);
    ASSERT_FALSE(loggedNames.empty());
    EXPECT_EQ(loggedNames.back(), nameOf(12));  // the failed file is the last one logged
    EXPECT_TRUE(loggedError(nameOf(12) + " : HTTP error 500"));
    EXPECT_FALSE(fs::exists(persistent.path() / "tidewell" / nameOf(0)));

    loggedNames.clear();
    server.set("/res/" + nameOf(12), {200, published[nameOf(12)]});
    manager()->popPanel_btn1->onClick.Invoke();
    ASSERT_TRUE(runPacedUntil([&] { return gameStarted(); }));
    ASSERT_FALSE(loggedNames.empty());
    EXPECT_EQ(loggedNames.front(), nameOf(12));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(requestsFor("/res/" + nameOf(i)), 1) << nameOf(i);
    EXPECT_EQ(requestsFor("/res/" + nameOf(12)), 2);
    for (const auto& [name, content] : published) EXPECT_EQ(stored(name), content) << name;
}

TEST_F(PacedDownload, ARefusedFileInTheMiddleEndsInThePopupAndTheRetryCompletes) {
    using Response = test::HttpTestServer::Response;
    struct Case {
        const char* name;
        Response response;
        std::string logged;
    };
    const std::string good = "content of file 7";  // 17 bytes in the manifest
    const Case cases[] = {
        {"another digest", {200, "CONTENT OF FILE 7"}, "downloaded " + nameOf(7) + " does not match files.txt"},
        {"an error page longer than the file", {404, std::string(4096, 'p')}, nameOf(7) + " : HTTP error 404"},
        {"a body over its limit", {200, good + good}, "response body larger than the 17-byte limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent.path());
        fs::create_directories(persistent.path());
        makePackage("1.0.0.3");
        published = publishFiles(20, 2ms);
        server.set("/res/" + nameOf(7), c.response);
        errors.clear();
        start();
        ASSERT_TRUE(runPacedUntil([&] { return popupShown(); }));
        EXPECT_TRUE(loggedError(c.logged));
        EXPECT_FALSE(loggedError("larger than") && c.response.status == 404);
        EXPECT_EQ(manager()->curHotUpdateNum, 7);
        EXPECT_FALSE(fs::exists(persistent.path() / "tidewell" / nameOf(7)));
        server.set("/res/" + nameOf(7), {200, good});
        manager()->popPanel_btn1->onClick.Invoke();
        ASSERT_TRUE(runPacedUntil([&] { return gameStarted(); }));
        EXPECT_EQ(stored(nameOf(7)), good);
        EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    }
}

long peakResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(PacedDownload, ALargeBodyGoesToTheStagingAreaNotToMemory) {
    // A manifest that allows any size: the body may be large, but it never sits in memory.
    const std::string block(1 << 20, 'b');
    const int blocks = 96;
    std::string digestOfAll;
    {
        std::string whole;
        for (int i = 0; i < blocks; ++i) whole += block;
        digestOfAll = CFrameworkUtils::Md5(whole);
    }
    makePackage("1.0.0.3");
    server.set("/update_control.txt", {200, control("1.0.0.5")});
    server.set("/res/files.txt", {200, "res/big.bin|" + digestOfAll + "|4611686018427387904\nversion.txt|" +
                                           CFrameworkUtils::Md5(std::string("1.0.0.5")) + "|7\n"});
    server.set("/res/res/big.bin", test::HttpTestServer::Response{200, block, 0ms, false, {}, blocks});
    server.set("/res/version.txt", {200, "1.0.0.5"});
    start();
    long before = peakResidentKiB();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_LT(peakResidentKiB() - before, 32 * 1024) << "KiB more at the peak";
    EXPECT_EQ(fs::file_size(persistent.path() / "tidewell/res/big.bin"), std::uintmax_t{blocks} << 20);
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
}

TEST(StagedBody, IsWholeWhetherHeldUntilKeptOrWrittenAsItArrives) {
    const std::size_t held = StagingWriter::HeldBytes;
    struct Case {
        std::size_t size, piece;
    };
    const Case cases[] = {{0, 1}, {1, 1}, {held, held}, {held, 1000}, {held + 1, held + 1}, {held + 1, 4096}, {5 * held + 3, 7000}};
    test::TempDir dir;
    UpdateStaging staging{dir.str() + "/staging", dir.str() + "/storage"};
    staging.prepare("1.0.0.5");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in pieces of " + std::to_string(c.piece));
        std::string body;
        for (std::size_t i = 0; i < c.size; ++i) body.push_back(static_cast<char>('a' + i * 7 % 26));
        const std::string name = "res/body" + std::to_string(c.size) + "-" + std::to_string(c.piece) + ".bin";
        {
            // A writer let go before keep() leaves nothing behind, held or written.
            auto dropped = staging.write(name);
            dropped->write(body);
        }
        EXPECT_FALSE(fs::exists(dir.path() / "staging/parts" / name));
        EXPECT_FALSE(fs::exists(dir.path() / "staging/files" / name));
        auto writer = staging.write(name);
        for (std::size_t at = 0; at < body.size(); at += c.piece) writer->write(std::string_view(body).substr(at, c.piece));
        EXPECT_EQ(writer->md5(), CFrameworkUtils::Md5(body));
        writer->keep();
        EXPECT_EQ(staging.stagedText(name), body);
        EXPECT_TRUE(staging.hasVerified(name, CFrameworkUtils::Md5(body)));
    }
}

}  // namespace
}  // namespace tw
