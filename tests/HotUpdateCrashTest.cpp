// Crash consistency of the writable storage: the real `tidewell run` is killed (SIGKILL) at random
// moments of a first-start extraction and of a download and commit from a server on 127.0.0.1,
// then started again without a kill; the live set must then be one version: every file the local
// files.txt lists has its md5, and version.txt is the one files.txt describes.
// TIDEWELL_KILL_TRIALS sets the number of kills of each kind (default 3); TIDEWELL_KILL_SEED
// repeats a run. Also here: extraction is flushed before it is recorded; a signed update whose
// start raises is rolled back consistently when the rolling-back start is killed; a good signed
// update killed anywhere, its start included, is kept; and one whose start dies twice in a row is
// rolled back.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "appcore/UpdateSignature.h"
#include "support/HostBinary.h"
#include "support/HotUpdateFixture.h"

namespace {

// Every syncfs of this test process passes through here, so that a test can see when it happens.
std::function<void(int)> onSyncfs;

}  // namespace

// Defining the function in the test program itself makes the dynamic linker prefer it to the C
// library's. The hook runs first, on the calling thread, so it sees the disk as it is just before
// the flush; the raw system call then does the real work. Calling ::syncfs here instead would
// recurse.
extern "C" int syncfs(int fd) noexcept {
    if (onSyncfs) onSyncfs(fd);
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that is missing or can't be opened gives an empty string, not an error. The polling
// conditions below rely on that, since they read version.txt and the preferences before those
// files exist.
std::string fileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// These tests run the engine inside the test process, because the syncfs hook can't see into a
// host started with execv.
class StorageFlush : public test::HotUpdateFixture {};

TEST_F(StorageFlush, ExtractedFilesAreFlushedBeforeTheStorageIsRecordedAsFilled) {
    makePackage("1.0.0.3", {{"res/last.txt", "last"}});
    publish(control("1.0.0.3"), {});
    const fs::path prefsFile = persistent.path() / "tidewell-prefs.json";
    const fs::path root = persistent.path() / "tidewell";
    bool flushedBeforeRecord = false;
    // Runs at each syncfs and looks at the disk at that moment. The flag is only ever set, so one
    // flush that meets the conditions is enough, and later flushes, with the record already
    // written, can't undo it.
    onSyncfs = [&](int fd) {
        std::error_code ec;
        // syncfs receives only a descriptor; the link under /proc/self/fd gives back the path it
        // was opened on, so flushes of other directories can be told apart.
        fs::path synced = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
        std::ifstream prefs(prefsFile);
        std::string text((std::istreambuf_iterator<char>(prefs)), {});
        bool recorded = text.find(CHotUpdateManager::PrefsKey) != std::string::npos;
        // The extracted file must already be there, or a flush made before the extraction would
        // count as well.
        if (synced == root && !recorded && fs::exists(root / "res/last.txt")) flushedBeforeRecord = true;
    };
    start();
    ASSERT_TRUE(runUntilGameStarts());
    onSyncfs = nullptr;
    EXPECT_TRUE(flushedBeforeRecord);
    EXPECT_TRUE(hasEvent("202"));
}

// A flush that outlasts the check does not hold the game back: the game starts while the flush is
// held, the record follows the flush, and a quit before a frame sees it still records.
TEST_F(StorageFlush, TheGameStartsWhileTheFlushRunsAndTheRecordFollowsIt) {
    makePackage("1.0.0.3", {{"res/last.txt", "last"}});
    publish(control("1.0.0.3"), {});
    const fs::path prefsFile = persistent.path() / "tidewell-prefs.json";
    const fs::path root = persistent.path() / "tidewell";
    std::mutex m;
    std::condition_variable cv;
    bool released = false, heldTillGameStart = false;
    onSyncfs = [&](int fd) {
        std::error_code ec;
        if (fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec) != root) return;
        std::unique_lock lock(m);
        // wait_for returns the value of the predicate: true when the test released the flush,
        // false when 20 seconds passed first. If the game start waited for the flush, the two
        // would block each other until that limit, and the false result would then fail the test
        // instead of hanging it.
        heldTillGameStart = cv.wait_for(lock, 20s, [&] { return released; });
    };
    start();
    // The result is kept and asserted only at the end. An ASSERT here would return while the flush
    // still waits on the mutex and condition variable of this function.
    const bool started = runUntilGameStarts();
    // Read before the release below, so it shows what was recorded while the flush was still held.
    const bool recordedAtStart = fileText(prefsFile).find(CHotUpdateManager::PrefsKey) != std::string::npos;
    {
        std::lock_guard lock(m);
        released = true;
    }
    cv.notify_all();
    engine.reset();  // quits at once: the teardown waits for the flush and records
    // The hook refers to locals of this test, so it goes before the first ASSERT that could leave
    // the function, but only after the engine is gone, as a flush may be inside it until then.
    onSyncfs = nullptr;
    ASSERT_TRUE(started);
    EXPECT_TRUE(heldTillGameStart);
    EXPECT_FALSE(recordedAtStart);
    EXPECT_NE(fileText(prefsFile).find(CHotUpdateManager::PrefsKey), std::string::npos);
}

// Empty when the storage holds one version; otherwise what is wrong.
std::string inconsistency(const fs::path& root) {
    // Only files that the manifest lists are checked; extra files in the storage are not reported.
    if (!fs::exists(root / "files.txt")) return "no files.txt";
    bool versionListed = false;
    // A line reads name|md5|size, for example "res/0/f0.txt|<md5>|206". Lines without a bar are
    // skipped, and the digest runs to the second bar or, if there is none, to the end of the line.
    for (const auto& line : splitLines(fileText(root / "files.txt"))) {
        auto bar = line.find('|');
        if (bar == std::string::npos) continue;
        std::string name = line.substr(0, bar);
        auto next = line.find('|', bar + 1);
        std::string md5 = line.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
        if (name == "files.txt") continue;
        if (name == "version.txt") versionListed = true;
        if (!fs::is_regular_file(root / name)) return name + " is missing";
        if (!sameDigest(CFrameworkUtils::Md5(fileText(root / name)), md5)) return name + " does not match files.txt";
    }
    // Without an entry for version.txt its digest would go unchecked, and a version.txt from
    // another revision beside these files would pass as consistent.
    if (!versionListed) return "files.txt does not list version.txt";
    return {};
}

// Runs the host as a child process on its own data and storage directories. The tests first time
// an undisturbed run, then draw kill moments from that time, restore the same starting storage
// before each kill, and judge the storage after one more undisturbed run. SIGKILL stops the
// process but not the kernel, so written data survives even if it was not flushed: these tests
// check the order of file operations, and StorageFlush checks the flushing.
class KilledStart : public ::testing::Test {
protected:
    static constexpr int Files = 300;

    void SetUp() override {
        test::TempDir* d = &data;
        d->write("StreamingAssets/lua/framework/luaMain.lua",
                 "luaMain = {} function luaMain:start() print('game started') Application.Quit() end");
        for (int i = 0; i < Files; ++i)
            d->write("StreamingAssets/res/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", content(i, "old"));
        packContent(data.str() + "/StreamingAssets", "1.0.0.3", TIDEWELL_RUNTIME_LUA_DIR);
        // The same version at one address (nothing to download); revision 5 at the other, with
        // every file changed, some new, and version.txt.
        server.set("/same/update_control.txt", {200, "1.0.0.3\n\n" + server.url("/res") + "\n\n"});
        server.set("/update_control.txt", {200, "1.0.0.5\n\n" + server.url("/res") + "\n\n"});
        std::string manifest;
        // Each file is served and listed from the same text, so the digests in the manifest match
        // the bodies.
        auto serve = [&](const std::string& name, const std::string& text) {
            server.set("/res/" + name, {200, text});
            manifest += name + "|" + CFrameworkUtils::Md5(text) + "|" + std::to_string(text.size()) + "\n";
        };
        // With 300 packaged files this serves 320: numbers 0 to 299 replace old ones and 300 to
        // 319 are new.
        for (int i = 0; i < Files + 20; ++i)
            serve("res/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", content(i, "new"));
        serve("version.txt", "1.0.0.5");
        server.set("/res/files.txt", {200, manifest});

        // atoi gives 0 for text that is not a number, and max turns that into one trial, so the
        // loops run at least once.
        if (const char* n = std::getenv("TIDEWELL_KILL_TRIALS")) trials = std::max(1, std::atoi(n));
        // The seed is printed so that a failing run can be repeated. It fixes the fractions drawn,
        // not the exact moments, because these are scaled by a duration measured anew in each run.
        seed = std::random_device{}();
        if (const char* s = std::getenv("TIDEWELL_KILL_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
        random.seed(seed);
        std::cout << "kill trials " << trials << ", seed " << seed << "\n";
    }
    static std::string content(int i, const std::string& version) {
        // The filler is 200 to 1698 letters long: file 299 gets 200 + 2093 % 1500 = 793 times 'n'.
        // "old" and "new" have the same length, so both versions of a file are equally long and
        // only the digest tells them apart.
        return version + " " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(200 + i * 7 % 1500), 'a' + i % 26);
    }

    pid_t spawn(const std::string& controlPath) {
        std::vector<std::string> args = test::hostArgv();
        args.insert(args.end(), {"run", "--data", data.str(), "--persistent", persistent.str(), "--uncapped", "--fixed-dt",
                                 "0.0001", "--frames", "200000", "--update-url", server.url(controlPath)});
        // The pointers refer to the strings in args, which must stay unchanged until the exec. The
        // array is built before the fork because the child of a process with several threads
        // should not allocate memory.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            // The child's input and output go to /dev/null, so the host's log doesn't mix with the
            // test's. If the exec fails, _exit ends the child with 127 without running the exit
            // handlers copied from the test process.
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        return pid;
    }
    // Runs to the end; returns the exit status and the seconds until `reached` first held (or
    // until the end), so that kills can be aimed at the work before it.
    std::pair<int, double> runToEnd(const std::string& controlPath, const std::function<bool()>& reached = {}) {
        auto begin = std::chrono::steady_clock::now();
        auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
        pid_t pid = spawn(controlPath);
        int status = -1;
        double reachedAt = -1;
        for (auto end = begin + 30s; std::chrono::steady_clock::now() < end;) {
            // Tested before the exit check, so a state reached just before the process ended is
            // usually still timed here. If it was not seen by then, the total run time is returned
            // in its place.
            if (reachedAt < 0 && reached && reached()) reachedAt = since();
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // An end by a signal gives -1, which can't be mistaken for an exit status.
                return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, reachedAt < 0 ? since() : reachedAt};
            }
            std::this_thread::sleep_for(200us);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // A run that hangs is killed and reaped after 30 seconds; the -1 fails the callers'
        // comparison with the expected status.
        return {-1, 30};
    }
    // Returns only after waitpid, so the process can't write any more when the caller looks at the
    // storage. A host that finished before the kill stays a zombie until then, so its pid is not
    // reused and the signal does nothing.
    void killAfter(const std::string& controlPath, double seconds) {
        pid_t pid = spawn(controlPath);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    fs::path root() const { return persistent.path() / "tidewell"; }
    // The key in the preferences stands for a finished extraction; a missing preferences file
    // counts as not recorded.
    bool recorded() const {
        return fileText(persistent.path() / "tidewell-prefs.json").find(CHotUpdateManager::PrefsKey) != std::string::npos;
    }

    test::TempDir data, persistent;
    test::HttpTestServer server;
    int trials = 3;
    unsigned seed = 0;
    std::mt19937 random;
};

TEST_F(KilledStart, AKilledExtractionLeavesOneVersionAfterTheNextStart) {
    // The quickest of two runs: the first one also warms the caches.
    double extracted = 1e9;
    for (int run = 0; run < 2; ++run) {
        // Emptied before each run, so that both extract everything; otherwise the second would
        // find the storage filled and measure almost nothing.
        fs::remove_all(persistent.path());
        fs::create_directories(persistent.path());
        auto [status, seconds] = runToEnd("/same/update_control.txt", [&] { return recorded(); });
        ASSERT_EQ(status, 0);
        ASSERT_EQ(inconsistency(root()), "");
        extracted = std::min(extracted, seconds);
    }
    // If the two runs took 1.4 and 0.9 seconds to the record, kills are drawn between 0 and 0.9,
    // where most should hit unfinished work.
    std::uniform_real_distribution<double> moment(0, extracted);
    std::map<std::string, int> landed;
    for (int t = 0; t < trials; ++t) {
        fs::remove_all(persistent.path());
        fs::create_directories(persistent.path());
        double at = moment(random);
        killAfter("/same/update_control.txt", at);
        // Read before the restart below, which changes these traces. The counts only show where
        // the kills fell; no result depends on them.
        ++landed[!fs::exists(root()) ? "before extraction" : recorded() ? "after extraction" : "during extraction"];
        auto [again, seconds] = runToEnd("/same/update_control.txt");
        SCOPED_TRACE("killed after " + std::to_string(at) + " s, seed " + std::to_string(seed));
        ASSERT_EQ(again, 0);
        ASSERT_EQ(inconsistency(root()), "");
        // The server offers the version that is already packaged, so the restart has nothing to
        // update to.
        EXPECT_EQ(fileText(root() / "version.txt"), "1.0.0.3");
    }
    for (const auto& [where, n] : landed) std::cout << "  killed " << where << ": " << n << "\n";
}

TEST_F(KilledStart, AKilledDownloadOrCommitLeavesOneVersionAfterTheNextStart) {
    auto [status, extractTime] = runToEnd("/same/update_control.txt");
    (void)extractTime;
    ASSERT_EQ(status, 0);
    fs::path filled = persistent.path().string() + "-filled";
    fs::remove_all(filled);
    // A snapshot of the filled storage, kept outside the directory that is wiped. Each trial
    // starts from it, so the kills hit the update and not another extraction.
    fs::copy(persistent.path(), filled, fs::copy_options::recursive);
    auto [updated, committed] = runToEnd("/update_control.txt", [&] { return fileText(root() / "version.txt") == "1.0.0.5"; });
    ASSERT_EQ(updated, 0);
    ASSERT_EQ(fileText(root() / "version.txt"), "1.0.0.5");
    ASSERT_EQ(inconsistency(root()), "");
    std::uniform_real_distribution<double> moment(0, committed * 1.2);
    std::map<std::string, int> landed;
    for (int t = 0; t < trials; ++t) {
        fs::remove_all(persistent.path());
        fs::copy(filled, persistent.path(), fs::copy_options::recursive);
        double at = moment(random);
        killAfter("/update_control.txt", at);
        fs::path staging = persistent.path() / "tidewell-staging";
        std::string version = fileText(root() / "version.txt");
        // The journal lies inside the staging directory, so it has to be tested first; in the
        // other order a kill during the commit would count as one during the download.
        ++landed[fs::exists(staging / "commit.journal") ? "during the commit"
                 : fs::exists(staging)                  ? "during the download"
                 : version == "1.0.0.5"                 ? "after the commit"
                                                        : "before the download"];
        auto [again, seconds] = runToEnd("/update_control.txt");
        SCOPED_TRACE("killed after " + std::to_string(at) + " s, seed " + std::to_string(seed));
        ASSERT_EQ(again, 0);
        ASSERT_EQ(inconsistency(root()), "");
        EXPECT_EQ(fileText(root() / "version.txt"), "1.0.0.5");
    }
    fs::remove_all(filled);
    for (const auto& [where, n] : landed) std::cout << "  killed " << where << ": " << n << "\n";
}

// The same game with signed updates: revision 5 also replaces the entry script with `main`.
class SignedKilledStart : public KilledStart {
protected:
    // Replaces the served manifest and adds the entry script to it, then signs the manifest and
    // both control texts. Call it after KilledStart::SetUp, whose responses it builds on, and
    // before the first host start, which has to find the public key in settings.json.
    void sign(const std::string& main) {
        const std::string keyDir = keys.str() + "/publisher";
        writeUpdateKeyPair(keyDir);
        std::string publicKey = fileText(keyDir + "/public.txt");
        // The newline at the end of the key file would break the JSON string the key is put into.
        publicKey.erase(publicKey.find_last_not_of("\n") + 1);
        data.write("settings.json", R"({"updatePublicKey": ")" + publicKey + "\"}");
        std::string manifest;
        auto serve = [&](const std::string& name, const std::string& text) {
            server.set("/res/" + name, {200, text});
            manifest += name + "|" + CFrameworkUtils::Md5(text) + "|" + std::to_string(text.size()) + "\n";
        };
        for (int i = 0; i < Files + 20; ++i)
            serve("res/" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".txt", content(i, "new"));
        serve("lua/framework/luaMain.lua", main);
        serve("version.txt", "1.0.0.5");
        server.set("/res/files.txt", {200, manifest});
        const std::string key = keyDir + "/private.pem";
        // The signature covers the exact bytes served above, so the manifest must be complete
        // before it is signed.
        server.set("/res/files.txt.sig", {200, signUpdateBytes(key, manifest)});
        // These texts repeat the control files of KilledStart::SetUp character for character. A
        // change there must be made here too, or the signatures no longer match.
        server.set("/same/update_control.txt.sig",
                   {200, signUpdateBytes(key, "1.0.0.3\n\n" + server.url("/res") + "\n\n")});
        server.set("/update_control.txt.sig", {200, signUpdateBytes(key, "1.0.0.5\n\n" + server.url("/res") + "\n\n")});
    }
    fs::path rollbackRoot() const { return persistent.path() / "tidewell-rollback"; }
    bool condemned(const std::string& version) const {
        for (const auto& line : splitLines(fileText(rollbackRoot() / "bad-versions.txt")))
            if (line == version) return true;
        return false;
    }
    test::TempDir keys;
};

// Revision 5's start raises, so the start after it rolls back to revision 3.
class KilledRollback : public SignedKilledStart {
protected:
    void SetUp() override {
        SignedKilledStart::SetUp();
        sign("luaMain = {} function luaMain:start() error('bad update') end");
    }
};

// Revision 5 is good, but its start first notes that it runs and then waits (up to 20 s) until the
// test lets it return, so that a kill can land inside it.
class KilledTrial : public SignedKilledStart {
protected:
    void SetUp() override {
        SignedKilledStart::SetUp();
        // The two marker files live in their own directory, because the storage is wiped between
        // trials.
        inStart = handshake.path() / "in-start";
        mayReturn = handshake.path() / "may-return";
        // The paths stand in Lua long brackets, where backslashes and quotes need no escaping. The
        // script closes its mark before it starts to wait, so the file is there by the time the
        // loop runs.
        sign("luaMain = {} function luaMain:start()\n"
             "  local mark = io.open([[" + inStart.string() + "]], 'w') mark:write('in start') mark:close()\n"
             "  local deadline = os.time() + 20\n"
             "  while os.time() < deadline do\n"
             "    local go = io.open([[" + mayReturn.string() + "]]) if go then go:close() break end\n"
             "  end\n"
             "  print('game started') Application.Quit()\n"
             "end");
    }
    // Runs the update's start and kills the process inside it; false when it ended before.
    bool killInsideStart() {
        // A mark left by an earlier start would end the wait below at once, and the kill would
        // land before the script runs.
        fs::remove(inStart);
        pid_t pid = spawn("/update_control.txt");
        int status = 0;
        bool inside = false;
        for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
            if (fs::exists(inStart)) {
                inside = true;
                break;
            }
            // The process has already been reaped here, so it must not be killed or waited for
            // again.
            if (::waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(200us);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return inside;
    }
    test::TempDir handshake;
    fs::path inStart, mayReturn;
};

TEST_F(KilledTrial, AStartThatDiesOnceIsTriedAgainTwiceInARowIsRolledBack) {
    ASSERT_EQ(runToEnd("/same/update_control.txt").first, 0);
    fs::path filled = persistent.path().string() + "-filled";
    fs::remove_all(filled);
    fs::copy(persistent.path(), filled, fs::copy_options::recursive);
    struct Case {
        int deaths;
        bool rolledBack;
    };
    for (const Case c : {Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(std::to_string(c.deaths) + " starts killed inside luaMain.start");
        fs::remove_all(persistent.path());
        fs::copy(filled, persistent.path(), fs::copy_options::recursive);
        // Without the file the script keeps waiting, which holds the process inside start until
        // the kill.
        fs::remove(mayReturn);
        for (int d = 0; d < c.deaths; ++d) {
            ASSERT_TRUE(killInsideStart()) << "start " << d + 1 << " did not run revision 5";
            // A death inside start must leave the new revision whole and live; the decision to
            // roll back belongs to a later start.
            ASSERT_EQ(inconsistency(root()), "");
            ASSERT_EQ(fileText(root() / "version.txt"), "1.0.0.5");
        }
        handshake.write("may-return", "");
        ASSERT_EQ(runToEnd("/update_control.txt").first, 0);
        EXPECT_EQ(inconsistency(root()), "");
        EXPECT_EQ(fileText(root() / "version.txt"), c.rolledBack ? "1.0.0.3" : "1.0.0.5");
        EXPECT_EQ(condemned("1.0.0.5"), c.rolledBack);
        EXPECT_FALSE(fs::exists(rollbackRoot() / "kept"));
    }
    fs::remove_all(filled);
}

TEST_F(KilledTrial, AKilledSignedUpdateIsNeitherMixedNorCondemned) {
    // Present from the beginning, so start returns at once and the measured time contains no
    // waiting.
    handshake.write("may-return", "");
    ASSERT_EQ(runToEnd("/same/update_control.txt").first, 0);
    fs::path filled = persistent.path().string() + "-filled";
    fs::remove_all(filled);
    fs::copy(persistent.path(), filled, fs::copy_options::recursive);
    auto [updated, committed] = runToEnd("/update_control.txt", [&] { return fileText(root() / "version.txt") == "1.0.0.5"; });
    ASSERT_EQ(updated, 0);
    ASSERT_EQ(inconsistency(root()), "");
    // Kills anywhere from the check to just after the commit, and just after the commit.
    std::uniform_real_distribution<double> anywhere(0, committed * 1.2), late(committed * 0.85, committed);
    std::map<std::string, int> landed;
    for (int t = 0; t < trials; ++t) {
        fs::remove_all(persistent.path());
        fs::copy(filled, persistent.path(), fs::copy_options::recursive);
        // Even trials draw from the whole range and odd ones from its last part, so the short
        // commit is hit more often than by even chance. With the default of 3, trials 0 and 2 are
        // wide and trial 1 is late.
        double at = t % 2 ? late(random) : anywhere(random);
        killAfter("/update_control.txt", at);
        fs::path staging = persistent.path() / "tidewell-staging";
        // From the most specific trace to the least: the journal before the staging directory
        // around it, then the unproven mark, which is there once the update is live but its start
        // has not yet finished.
        ++landed[fs::exists(staging / "commit.journal")        ? "during the commit"
                 : fs::exists(staging)                         ? "during the download"
                 : fs::exists(rollbackRoot() / "kept/unproven") ? "between the commit and the end of start"
                 : fileText(root() / "version.txt") == "1.0.0.5" ? "after the start"
                                                                 : "before the download"];
        auto [again, seconds] = runToEnd("/update_control.txt");
        SCOPED_TRACE("killed after " + std::to_string(at) + " s, seed " + std::to_string(seed));
        ASSERT_EQ(again, 0);
        ASSERT_EQ(inconsistency(root()), "");
        EXPECT_EQ(fileText(root() / "version.txt"), "1.0.0.5");
        // Each trial has a single kill and begins from the snapshot, so deaths don't add up across
        // trials and none reaches the two in a row that condemn a version.
        EXPECT_FALSE(condemned("1.0.0.5"));
        EXPECT_FALSE(fs::exists(rollbackRoot() / "kept"));
    }
    fs::remove_all(filled);
    for (const auto& [where, n] : landed) std::cout << "  killed " << where << ": " << n << "\n";
}

TEST_F(KilledRollback, AKilledRollbackIsCompletedAtTheNextStart) {
    ASSERT_EQ(runToEnd("/same/update_control.txt").first, 0);
    // Kept to compare byte for byte later: the rollback must bring back the old manifest itself,
    // not just one that fits the files.
    const std::string oldFiles = fileText(root() / "files.txt");
    // The bad update is committed, and its start raises: the host exits with status 1.
    ASSERT_EQ(runToEnd("/update_control.txt").first, 1);
    ASSERT_EQ(fileText(root() / "version.txt"), "1.0.0.5");
    ASSERT_TRUE(fs::exists(rollbackRoot() / "kept/unproven"));
    // The snapshot is taken with the bad update live and still unproven, so the next start from it
    // has a rollback to do.
    fs::path failed = persistent.path().string() + "-failed";
    fs::remove_all(failed);
    fs::copy(persistent.path(), failed, fs::copy_options::recursive);

    auto [status, restored] = runToEnd("/update_control.txt", [&] { return fileText(root() / "version.txt") == "1.0.0.3"; });
    ASSERT_EQ(status, 0);  // the old scripts' start runs and quits
    ASSERT_EQ(inconsistency(root()), "");
    ASSERT_EQ(fileText(root() / "files.txt"), oldFiles);
    // Half the kills anywhere in the start, half just before the rollback ends.
    std::uniform_real_distribution<double> anywhere(0, restored * 1.2), late(restored * 0.8, restored);
    std::map<std::string, int> landed;
    // Twice the trials, so each of the two ranges gets the full number: with the default, three
    // kills anywhere and three in the last fifth before the old version is back.
    for (int t = 0; t < 2 * trials; ++t) {
        fs::remove_all(persistent.path());
        fs::copy(failed, persistent.path(), fs::copy_options::recursive);
        double at = t % 2 ? late(random) : anywhere(random);
        killAfter("/update_control.txt", at);
        // The journal is tested first because it marks a rollback under way, whatever is left of
        // the kept files at that point.
        ++landed[fs::exists(rollbackRoot() / "rollback.journal") ? "during the rollback"
                 : fs::exists(rollbackRoot() / "kept/unproven")   ? "before the rollback"
                                                                  : "after the rollback"];
        auto [again, seconds] = runToEnd("/update_control.txt");
        SCOPED_TRACE("killed after " + std::to_string(at) + " s, seed " + std::to_string(seed));
        ASSERT_EQ(again, 0);
        ASSERT_EQ(inconsistency(root()), "");
        EXPECT_EQ(fileText(root() / "version.txt"), "1.0.0.3");  // and 1.0.0.5 was not applied again
        EXPECT_EQ(fileText(root() / "files.txt"), oldFiles);
        // The kept copy must be gone once the rollback is complete, even when a second process had
        // to finish it.
        EXPECT_FALSE(fs::exists(rollbackRoot() / "kept"));
    }
    fs::remove_all(failed);
    for (const auto& [where, n] : landed) std::cout << "  killed " << where << ": " << n << "\n";
}

}  // namespace
}  // namespace tw
