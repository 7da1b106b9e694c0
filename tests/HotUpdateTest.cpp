// The hot update as a shipped game runs it, against a real HTTP server on 127.0.0.1: extraction on
// the first start of a version, the version check, downloads with retry, the time limit and the
// pop-ups, and the mended faults (unsafe names, partial copies, unverified downloads, interrupted
// commits).
#include <zip.h>

#include <limits>

#include "support/HotUpdateFixture.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

// Plays whole start-ups of the game: a test builds a package, publishes a control text and files
// on the test server, calls start() and steps the engine until the game starts or a pop-up shows.
// It then reads the outcome from the events, the logged errors, the stored files and the server's
// request counts. The persistent folder outlives start(), so a second call is the next launch of
// the same installation, and case loops that need a new installation empty that folder first.
// Request counts and errors also run on across launches, which is why several tests take a count
// beforehand or clear the errors. Manager and application settings are changed between start() and
// the first step. Other tests call the version and manifest parsers directly, or run the
// extraction from a zip archive.
class HotUpdate : public test::HotUpdateFixture {};

// Without an update server the check asks nothing and says so; it is no error.
TEST_F(HotUpdate, WithoutAnUpdateAddressTheCheckIsSkipped) {
    makePackage("1.0.0.3");
    updateUrl = "";
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // Not one request arrives, so the check is left out before the control file is asked for.
    EXPECT_TRUE(server.requests().empty());
    // The streamed part runs only when the expectation fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(hasEvent("202"));
}

TEST_F(HotUpdate, FirstStartExtractsSecondStartGoesStraightToTheCheck) {
    makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 1"}, {"res/a.bin", "AAA"}});
    publish(control("1.0.0.3"), {});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // The whole list is compared, not just its members: an extra event or another order fails here
    // too.
    EXPECT_EQ(events, (std::vector<std::string>{"200", "201", "202"}));
    EXPECT_EQ(stored("lua/game/rules.lua"), "return 1");
    // The test lists no version.txt of its own; makePackage puts it into the package and the
    // extraction copies it like the other files.
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");
    EXPECT_EQ(requestsFor("/res/files.txt"), 0);  // equal versions: no manifest fetch
    // The update screen has switched itself off by the time the game runs.
    EXPECT_FALSE(manager()->sceneObject().activeSelf());

    start();
    ASSERT_TRUE(runUntilGameStarts());
    // A list of one event shows both that the extraction was skipped and that start() begins with
    // an empty event list.
    EXPECT_EQ(events, std::vector<std::string>{"200"});  // no extraction
}

TEST_F(HotUpdate, AnIpadMatchesTheScreenHeight) {
    makePackage("1.0.0.3");
    publish(control("1.0.0.3"), {});
    for (auto [model, weight] : {std::pair{"iPad7,5", 1.0f}, std::pair{"Pixel 7", 0.0f}}) {
        SCOPED_TRACE(model);
        start();
        // The model is set after start(), so the weight checked below must come from code that
        // runs in the first frame.
        engine->application.deviceModel = model;
        engine->step(0.02);
        EXPECT_EQ(manager()->canvasScaler->matchWidthOrHeight, weight);
    }
}

TEST_F(HotUpdate, ExtractsAgainAfterAnAppUpdateOrALostScriptFolder) {
    makePackage("1.0.0.3");
    publish(control("1.0.0.3"), {});
    start("1.0.0");
    ASSERT_TRUE(runUntilGameStarts());
    // This file is in no manifest. Its disappearance shows that a new extraction empties the
    // folder rather than writing over it.
    std::ofstream(persistent.path() / "tidewell/leftover.txt") << "from an earlier update";
    // Only the application version changes; the package is still 1.0.0.3. So the extraction
    // depends on the application version and not only on the resource version.
    start("1.0.1");
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(hasEvent("201"));
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell/leftover.txt"));

    // The application version stays 1.0.1 this time, so a matching record is not enough: without
    // the script folder the storage counts as unfilled.
    std::filesystem::remove_all(persistent.path() / "tidewell/lua");
    start("1.0.1");
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(hasEvent("201"));
    EXPECT_TRUE(std::filesystem::exists(persistent.path() / "tidewell/lua/framework/luaMain.lua"));
}

TEST_F(HotUpdate, CopiesInBatchesOfFifteenWithProgressTexts) {
    Files files;
    // 28 files, the entry script, the runtime script and version.txt: a manifest of 31 lines.
    for (int i = 0; i < 28; ++i) files["res/f" + std::to_string(i) + ".txt"] = std::to_string(i);
    makePackage("1.0.0.3", files);
    publish(control("1.0.0.3"), {});
    start();
    manager()->extractFrameBudget = 0;  // one batch per frame
    ASSERT_TRUE(runUntilGameStarts());
    int total = manager()->maxCopyNum;
    // 28 files plus the entry script, the runtime script and version.txt make 31, so the batches
    // hold 15, 15 and 1.
    ASSERT_EQ(total, 31);
    // Looks for the complete text among all statuses shown so far, so a count that was on the
    // screen for a single frame is still found.
    auto seen = [&](int n) {
        std::string text = "Decompression(" + std::to_string(n) + "/" + std::to_string(total) + ")";
        return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
    };
    EXPECT_TRUE(seen(0));
    EXPECT_TRUE(seen(15));
    EXPECT_TRUE(seen(30));
    EXPECT_FALSE(seen(5));  // copies finish a batch at a time
    EXPECT_EQ(statuses.back(), "Finished Hotupdate");
}

TEST_F(HotUpdate, ComparesVersionsAsWritten) {
    struct Case {
        const char* local;
        std::string controlText;
        bool fetchesManifest;
        bool opensNewVersionPopup;
    };
    const Case cases[] = {
        {"1.0.0.3", control("1.0.0.3", "\r\n"), false, false},  // CRLF: strings differ, numbers equal
        {"1.0.0.3", control("1.0.1.0"), false, true},           // newer application
        {"1.0.0.5", control("1.0.0.3"), false, false},          // older server
        {"1.2.0.0", control("1.1.99.9"), false, false},         // 1020000 > 1019900
        {"1.0.0.3", control("1.0.0.5"), true, false},           // newer revision
    };
    for (const auto& c : cases) {
        // The parentheses make the right side a std::string first; without them two character
        // pointers would be added, which does not compile.
        SCOPED_TRACE(c.local + (" vs " + c.controlText.substr(0, 8)));
        // Each case needs its own local version, so the storage is emptied and the start below
        // extracts the package again.
        std::filesystem::remove_all(persistent.path());
        std::filesystem::create_directories(persistent.path());
        makePackage(c.local);
        publish(c.controlText, {});
        // The server counts requests over all cases, so only the difference from this number
        // belongs to the present case.
        int before = requestsFor("/res/files.txt");
        start();
        if (c.opensNewVersionPopup) {
            // Frames of no game time: the limit waits while the server answers.
            ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }, 3000, 0.0));
            EXPECT_EQ(manager()->popPanel_content->text, "New version is now available, please go to download");
            manager()->popPanel_btn1->onClick.Invoke();
            EXPECT_EQ(engine->application.lastOpenedUrl, "https://example.invalid/download");
            // Opening the page does not end the check. The state stays HUS_Checking, and the game
            // still has to start by itself below.
            EXPECT_EQ(manager()->curState, HotUpdateState::HUS_Checking);
        }
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(requestsFor("/res/files.txt") - before, c.fetchesManifest ? 1 : 0);
    }
}

TEST_F(HotUpdate, DownloadsChangedAndMissingFilesThenCommitsThem) {
    makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 1"}, {"res/same.txt", "same"}});
    // The server's set: rules changed, a new file, the same file, and the new version and manifest.
    Files server{{"lua/game/rules.lua", "return 2"}, {"res/new.txt", "brand new"}, {"res/same.txt", "same"}, {"version.txt", "1.0.0.5"}};
    // The local variable hides the fixture's server of the same name; here it is the set of files
    // to publish.
    publish(control("1.0.0.5"), server);
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(hasEvent("205"));
    EXPECT_EQ(stored("lua/game/rules.lua"), "return 2");
    EXPECT_EQ(stored("res/new.txt"), "brand new");
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    // The doubled folder is right: the first "res" is the address from the control text, the
    // second belongs to the file's name.
    EXPECT_EQ(requestsFor("/res/res/same.txt"), 0);
    // The three are rules.lua with a new digest, new.txt, which is missing locally, and
    // version.txt. same.txt has an equal digest and is not counted.
    EXPECT_EQ(manager()->maxHotUpdateNum, 3);
    // Downloads wait in this folder until the commit. If it stayed behind, the next start would
    // find an update still in progress.
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell-staging"));
}

TEST_F(HotUpdate, AFailedDownloadShowsThePopupAndItsButtonResumesAtThatFile) {
    makePackage("1.0.0.3");
    Files server;
    for (int i = 1; i <= 5; ++i) server["res/f" + std::to_string(i) + ".txt"] = "content " + std::to_string(i);
    publish(control("1.0.0.5"), server);
    // Set after publish(), so that it replaces the good answer for this one file. "this->" is
    // needed because the local file set has the same name.
    this->server.set("/res/res/f3.txt", {500, "broken"});
    start();
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }));
    EXPECT_EQ(manager()->popPanel_content->text, "Downloading file error, please check the network and try again");
    // f1 and f2 are done, so the counter stands at 2 and the retry begins with f3.
    EXPECT_EQ(manager()->curHotUpdateNum, 2);
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell/res/f1.txt"));  // nothing live before the commit

    manager()->popPanel_btn1->onClick.Invoke();  // still failing: the pop-up comes back
    // Checked without a step in between: the button hides the pop-up at once. Otherwise the wait
    // below could be satisfied by the old pop-up.
    EXPECT_FALSE(manager()->popPanel_root->activeSelf());
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }));

    this->server.set("/res/res/f3.txt", {200, "content 3"});
    manager()->popPanel_btn1->onClick.Invoke();
    ASSERT_TRUE(runUntilGameStarts());
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(stored("res/f" + std::to_string(i) + ".txt"), "content " + std::to_string(i));
    // One request for f1 over three rounds shows that a retry goes on from the failed file and
    // does not begin the list again.
    EXPECT_EQ(requestsFor("/res/res/f1.txt"), 1);
    // The first try, the failed retry and the one that succeeded.
    EXPECT_EQ(requestsFor("/res/res/f3.txt"), 3);
}

TEST_F(HotUpdate, ASlowServerIsAbandonedAfterFiveSecondsOfChecking) {
    makePackage("1.0.0.3");
    publish(control("1.0.0.5"), {});
    // Replaces the control text that publish() has just set with the same text held back for 60 s,
    // far beyond the limit.
    server.set("/update_control.txt", {200, control("1.0.0.5"), 60s});
    start();
    // Frames of 0.5 s: the marks come at 1, 3 and 5 seconds of checking time.
    ASSERT_TRUE(runUntilGameStarts(40, 0.5));
    // Gives the position of the first such event, or the size of the list when it is absent.
    auto at = [&](const char* code) { return std::find(events.begin(), events.end(), code) - events.begin(); };
    // Presence has to be checked separately: an absent 1503 would have the list's size as its
    // position and still pass as later than 1502.
    EXPECT_TRUE(hasEvent("1501") && hasEvent("1502") && hasEvent("1503"));
    EXPECT_LT(at("1501"), at("1502"));
    EXPECT_LT(at("1502"), at("1503"));
    EXPECT_TRUE(manager()->isBreakHotupdate);
    EXPECT_GE(manager()->timer, 5);
    // Without this, the delayed request would still be running while the game plays.
    EXPECT_EQ(engine->web().active(), 0u);  // the stopped check took its request with it
}

TEST_F(HotUpdate, TheNewVersionPopupLeavesTheAppToStartAtTheLimit) {
    makePackage("1.0.0.3");
    publish(control("1.0.1.0"), {});
    server.set("/update_control.txt", {200, control("1.0.1.0"), 300ms});  // answers after the first frames
    start();
    // The first frames extract (the copies are flushed while frames go on), then some checking
    // time passes, then frames of no game time until the server has answered.
    ASSERT_TRUE(runUntil([&] { return manager()->curState == HotUpdateState::HUS_Checking; }, 3000, 0.0));
    // Eight frames of 0.1 s use up about 0.8 s of the limit before the pop-up shows, so the test
    // can tell whether the limit counts from the start of the check or from the pop-up.
    for (int i = 0; i < 8; ++i) engine->step(0.1);
    // These frames add no game time, so however long the server really takes, the timer does not
    // move.
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }, 3000, 0.0));
    double shownAt = manager()->timer;
    EXPECT_GT(shownAt, 0.5);
    int frames = 0;
    // The comma expression counts a frame and yields false, so the loop ends only when the game
    // has started, and frames holds the number of checks made before that.
    ASSERT_TRUE(runUntil([&] { return gameStarted() || (++frames, false); }, 200, 0.1));
    // The limit, then one frame to hand over and one for the application to start.
    EXPECT_GE(frames * 0.1, 5.0 - shownAt - 0.05);
    // With shownAt at 0.8 the remaining time is 4.2 s, so the two bounds allow 4.15 to 4.55 s,
    // which is 42 to 45 frames. A limit that began again at the pop-up would need 50 and fail.
    EXPECT_LE(frames * 0.1, 5.0 - shownAt + 0.35);
    EXPECT_FALSE(hasEvent("205"));
}

TEST_F(HotUpdate, RefusesManifestNamesThatLeaveTheStorage) {
    makePackage("1.0.0.3");
    publish(control("1.0.0.5"), {{"res/ok.txt", "fine"}},
            {"../escape.txt|" + CFrameworkUtils::Md5(std::string("x")) + "|1", "/etc/passwd|00|1", "res\\win.txt|00|1",
             "res/./dot.txt|00|1"});
    start();
    // Refused names do not stop the update: the good file beside them is still downloaded and
    // committed.
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("res/ok.txt"), "fine");
    EXPECT_TRUE(loggedError("refused a file name that leaves the storage: ../escape.txt"));
    EXPECT_TRUE(loggedError("refused a file name that leaves the storage: /etc/passwd"));
    for (const auto& r : server.requests()) EXPECT_EQ(r.path.find(".."), std::string::npos) << r.path;
    // From the "tidewell" folder, "../escape.txt" would lead exactly here.
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "escape.txt"));
}

TEST_F(HotUpdate, ADownloadThatDoesNotMatchItsDigestIsAnError) {
    makePackage("1.0.0.3");
    publish(control("1.0.0.5"), {{"lua/evil.lua", "print('announced')"}});
    // Both texts are 18 bytes long, so the size cannot tell them apart and the digest has to.
    server.set("/res/lua/evil.lua", {200, "os.execute('evil')"});  // as long as announced
    start();
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }));
    EXPECT_TRUE(loggedError("downloaded lua/evil.lua does not match files.txt"));
    // The digest is checked before anything reaches the live folder, so a wrong body leaves no
    // trace there.
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell/lua/evil.lua"));
    server.set("/res/lua/evil.lua", {200, "print('announced')"});
    manager()->popPanel_btn1->onClick.Invoke();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("lua/evil.lua"), "print('announced')");
}

TEST_F(HotUpdate, AFailedCopyIsNotRecordedAsAFilledStorage) {
    makePackage("1.0.0.3");
    // A manifest line naming a file the package lacks: the copy fails.
    std::ofstream(data.path() / "StreamingAssets/files.txt", std::ios::app) << "\nres/missing.bin|00|3";
    publish(control("1.0.0.3"), {});
    start();
    // A failed copy is logged, but it does not keep the game from starting.
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("cannot copy"));
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell/res/missing.bin"));
    // Neither the final name nor the ".part" name may remain, or a later start could meet a
    // half-written file.
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell/res/missing.bin.part"));
    // Nothing has changed since the first start, so another extraction can only come from the
    // failed copy having kept the storage from being recorded as filled.
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(hasEvent("201"));  // extracted again
}

TEST_F(HotUpdate, StagedFilesAreReusedAndAnInterruptedCommitIsCompleted) {
    makePackage("1.0.0.3");
    Files server{{"res/a.txt", "A"}, {"res/b.txt", "B"}, {"version.txt", "1.0.0.5"}};
    publish(control("1.0.0.5"), server);
    this->server.set("/res/res/b.txt", {500, "down"});
    start();
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }));
    // The player quits; at the next start the file already verified is not fetched again.
    this->server.set("/res/res/b.txt", {200, "B"});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // Still one request after two launches: the staged a.txt was used again, and only b.txt had to
    // be fetched.
    EXPECT_EQ(requestsFor("/res/res/a.txt"), 1);
    EXPECT_EQ(stored("res/b.txt"), "B");

    // A commit cut short: the journal names a staged file not yet moved into place.
    std::filesystem::path staging = persistent.path() / "tidewell-staging";
    // Staged files lie under "files" with their manifest names, and the journal beside that folder
    // lists one name per line. The journal written below also names version.txt, which has no
    // staged file, as if it had been moved before the interruption.
    std::filesystem::create_directories(staging / "files/res");
    std::ofstream(staging / "files/res/late.txt") << "late";
    std::ofstream(staging / "commit.journal") << "res/late.txt\nversion.txt\n";
    publish(control("1.0.0.5"), {});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("res/late.txt"), "late");
    EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(HotUpdate, BadServerFilesEndTheCheckAndTheGameStartsAfterTheLimit) {
    struct Case {
        const char* name;
        std::string controlText;
        std::vector<std::string> manifestLines;
    };
    // Three cases break the control text and four break the manifest. The size out of range is
    // 2^63, one more than a signed 64-bit number can hold.
    const Case cases[] = {
        {"too few lines", "1.0.0.5\n", {}},
        {"unparsable version", "1.0.x.5\n\n" + server.url("/res") + "\n", {}},
        {"malformed manifest line", control("1.0.0.5"), {"res/a.txt|abc"}},
        {"size that does not parse", control("1.0.0.5"), {"res/a.txt|abc|many"}},
        {"version number out of range", control("99999999999999.0.0.1"), {}},
        {"size out of range", control("1.0.0.5"), {"res/a.txt|abc|9223372036854775808"}},
        {"negative size", control("1.0.0.5"), {"res/a.txt|abc|-3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        makePackage("1.0.0.3", {{"res/keep.txt", "keep"}});
        publish(c.controlText, {}, c.manifestLines);
        start();
        // At most 40 frames of 0.5 s, which is 20 s of game time and leaves ample room for the
        // five-second limit.
        ASSERT_TRUE(runUntilGameStarts(40, 0.5));
        EXPECT_TRUE(loggedError("FrameTask failed"));
        EXPECT_EQ(stored("res/keep.txt"), "keep");
        // The old version number stays, so the next start checks against the server again.
        EXPECT_EQ(stored("version.txt"), "1.0.0.3");
        // An error left from this case would satisfy the check for "FrameTask failed" in the next
        // one.
        errors.clear();
    }
}

TEST_F(HotUpdate, TheTotalSizeSaturatesInsteadOfOverflowing) {
    makePackage("1.0.0.3");
    // Each size is the largest signed 64-bit number. Adding the second to the first would
    // overflow, which is undefined in C++, so the sum has to stop at the maximum.
    publish(control("1.0.0.5"), {}, {"res/a.bin|00|9223372036854775807", "res/b.bin|01|9223372036854775807"});
    start();
    ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }));  // the files are not served
    EXPECT_EQ(manager()->hotResSize, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(manager()->maxHotUpdateNum, 2);
}

TEST(VersionForm, ParsesFourBoundedNumbers) {
    struct Case {
        const char* text;
        long long n, d;  // -1: a parse error
    };
    const Case cases[] = {
        {"1.0.0.3", 1000000, 3},         {"1.0.0.3\r", 1000000, 3},  {"1.2.3.4 \n", 1020300, 4},
        {"999999999.0.0.0", 999999999000000, 0},                      {"1000000000.0.0.0", -1, -1},
        {"99999999999999.0.0.1", -1, -1}, {"1.0.0.99999999999999999999", -1, -1},
        {"-1.0.0.0", -1, -1},            {"1.0.0", -1, -1},           {"1.x.0.0", -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.n < 0) {
            EXPECT_THROW(versionNumbers(c.text), std::invalid_argument);
        } else {
            auto v = versionNumbers(c.text);
            EXPECT_EQ(v.n, c.n);
            EXPECT_EQ(v.d, c.d);
        }
    }
}

TEST(ManifestNames, ArePercentEncodedPartByPartInUrls) {
    // A percent sign is kept when two hex digits follow and encoded when they do not: "ok%20done"
    // stays as it is, while "50%.txt" becomes "50%25.txt". Slashes stay, because they separate the
    // parts.
    const std::pair<const char*, const char*> cases[] = {
        {"lua/main.lua", "lua/main.lua"},
        {"res/a b.txt", "res/a%20b.txt"},
        {"res/q?#.txt", "res/q%3F%23.txt"},
        {"res/50%.txt", "res/50%25.txt"},
        {"res/ok%20done.txt", "res/ok%20done.txt"},  // already encoded
        {"res/\"<>\\^`{|}.txt", "res/%22%3C%3E%5C%5E%60%7B%7C%7D.txt"},
        {"res/ünï.txt", "res/%C3%BCn%C3%AF.txt"},    // UTF-8 bytes, as the HTTP client sends them anyway
        {"res/a+b=c;d@e:f!$&'()*,~.txt", "res/a+b=c;d@e:f!$&'()*,~.txt"},
    };
    for (auto [name, path] : cases) EXPECT_EQ(encodeUrlPath(name), path) << name;
}

// A name given twice is found whatever the name, the empty one included: the two readings of a
// manifest (the local reader and the check before a commit) agree on every text.
TEST(ManifestNames, ANameGivenTwiceIsFoundWhateverTheName) {
    // The optional keeps "no name is repeated" apart from "the empty name is repeated", which an
    // empty string alone could not do.
    struct Case { const char* text; std::optional<std::string> twice; };
    // A line without a "|" is not an entry, so the lone x in the last case does not repeat the
    // first line. "|" and "|||" are both entries with an empty name, so the fourth case reports
    // "".
    const Case cases[] = {
        {"a|1|1\nb|2|2", std::nullopt},
        {"a|1|1\na|2|2", "a"},
        {"|1|1\nb|2|2\n|3|3", ""},
        {"a\n|\n|||", ""},
        {"x|1|1\nnot a line\nx", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nameListedTwice(c.text), c.twice);
        std::vector<std::string> twice;
        readLocalManifest(c.text, twice);
        // Only whether a repetition was found is compared with the other reader, not which names
        // were collected.
        EXPECT_EQ(twice.empty(), !c.twice.has_value());
    }
}

TEST_F(HotUpdate, NamesThatAUrlCannotHoldAreDownloaded) {
    makePackage("1.0.0.3");
    const std::pair<std::string, std::string> files[] = {
        {"res/a b.txt", "/res/res/a%20b.txt"},
        {"res/q?#.txt", "/res/res/q%3F%23.txt"},
        {"res/50%.txt", "/res/res/50%25.txt"},
        {"res/ünï.txt", "/res/res/%C3%BCn%C3%AF.txt"},
    };
    std::vector<std::string> lines;
    for (const auto& [name, path] : files) {
        // Each file holds its own name as content. size() counts bytes, so the UTF-8 name is
        // listed with the length that the download really has.
        lines.push_back(name + "|" + CFrameworkUtils::Md5(name) + "|" + std::to_string(name.size()));
        server.set(path, {200, name});
    }
    // The manifest lines carry the plain names, while the server answers only under the encoded
    // paths. A name requested unencoded would not be found.
    publish(control("1.0.0.5"), {}, lines);
    start();
    ASSERT_TRUE(runUntilGameStarts());
    for (const auto& [name, path] : files) {
        EXPECT_EQ(stored(name), name);
        EXPECT_EQ(requestsFor(path), 1) << path;
    }
}

TEST_F(HotUpdate, TheServerManifestBecomesTheLocalOneAndMayListItself) {
    makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 1"}});
    // A manifest that lists itself: that line is satisfied by the manifest, never fetched.
    publish(control("1.0.0.5"), {{"lua/game/rules.lua", "return 2"}, {"version.txt", "1.0.0.5"}},
            {"files.txt|0123456789abcdef0123456789abcdef|999"});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_FALSE(manager()->popPanel_root->activeSelf());
    // This one request is the manifest fetch itself; a second would mean that its own line was
    // treated as a file to download.
    EXPECT_EQ(requestsFor("/res/files.txt"), 1);
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    std::string manifest = stored("files.txt");
    EXPECT_NE(manifest.find("lua/game/rules.lua|" + CFrameworkUtils::Md5(std::string("return 2")) + "|"), std::string::npos);
    // The self-naming line is kept as the server wrote it, although its digest and size do not
    // describe the manifest.
    EXPECT_NE(manifest.find("files.txt|0123456789abcdef0123456789abcdef|999"), std::string::npos);

    // The next revision goes back to the first rules: the local manifest knows they changed.
    publish(control("1.0.0.6"), {{"lua/game/rules.lua", "return 1"}, {"version.txt", "1.0.0.6"}});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // This fails if the local manifest is still the packaged one: it would list the digest of
    // "return 1", the server's would match it, and the file would be passed over with "return 2"
    // in place.
    EXPECT_EQ(stored("lua/game/rules.lua"), "return 1");
    EXPECT_EQ(stored("version.txt"), "1.0.0.6");
}

TEST_F(HotUpdate, AServerManifestNamingAFileTwiceIsRefusedAndLaterUpdatesApply) {
    const std::string rules2 = "return 2";
    const std::string twiceLine = "lua/game/rules.lua|" + CFrameworkUtils::Md5(rules2) + "|" + std::to_string(rules2.size());
    struct Case {
        const char* name;
        std::string extraLine;
    };
    const Case cases[] = {
        {"the same line twice", twiceLine},
        {"one name with two digests", "lua/game/rules.lua|0123456789abcdef0123456789abcdef|8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(persistent.path());
        std::filesystem::create_directories(persistent.path());
        makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 1"}});
        publish(control("1.0.0.3"), {});
        start();
        ASSERT_TRUE(runUntilGameStarts());
        // The server had the same version so far, so this is the manifest just as the package
        // brought it.
        const std::string localManifest = stored("files.txt");
        // publish() writes a line for rules.lua itself, so the extra line is the second with that
        // name.
        publish(control("1.0.0.5"), {{"lua/game/rules.lua", rules2}, {"version.txt", "1.0.0.5"}}, {c.extraLine});
        errors.clear();
        int fetched = requestsFor("/res/lua/game/rules.lua");
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_TRUE(loggedError("/res/files.txt: names lua/game/rules.lua twice; the file is not used"));
        // 1503 is the event of the five-second mark. Its absence shows that the game did not have
        // to wait for the limit.
        EXPECT_FALSE(hasEvent("1503"));  // refused at once, as an unfetched manifest
        EXPECT_EQ(requestsFor("/res/lua/game/rules.lua"), fetched);
        // The refused manifest must not replace the local one, or the repeated name would come
        // back at every later start.
        EXPECT_EQ(stored("files.txt"), localManifest);
        EXPECT_EQ(stored("version.txt"), "1.0.0.3");

        publish(control("1.0.0.5"), {{"lua/game/rules.lua", rules2}, {"version.txt", "1.0.0.5"}});
        // The storage is not emptied before this, so the start shows that a refusal leaves nothing
        // behind that blocks a correct manifest.
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(stored("version.txt"), "1.0.0.5");
        EXPECT_EQ(stored("lua/game/rules.lua"), rules2);
    }
}

TEST_F(HotUpdate, ALocalManifestNamingAFileTwiceIsReplacedByTheNextUpdate) {
    makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 1"}, {"res/same.txt", "same"}});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // A storage left with a bad manifest (by an earlier host, or a manifest that was applied).
    std::string bad = stored("files.txt");
    // Without a line end here, the added entry would run into the last line and would not be read
    // as a second entry for rules.lua.
    if (!bad.empty() && bad.back() != '\n') bad += "\n";
    bad += "lua/game/rules.lua|" + CFrameworkUtils::Md5(std::string("return 1")) + "|8\n";
    std::ofstream(persistent.path() / "tidewell/files.txt", std::ios::binary) << bad;

    Files next{{"lua/game/rules.lua", "return 1"}, {"res/same.txt", "same"}, {"version.txt", "1.0.0.5"}};
    publish(control("1.0.0.5"), next);
    errors.clear();
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("local files.txt names lua/game/rules.lua twice; it is downloaded again"));
    EXPECT_FALSE(loggedError("FrameTask failed"));
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    // The digest in the bad manifest equals the server's, so a plain comparison would skip the
    // file. The repeated name alone causes the download.
    EXPECT_EQ(requestsFor("/res/lua/game/rules.lua"), 1);  // its local digest is not trusted
    // The other entries of the bad manifest still count, so an unchanged file is not fetched
    // again.
    EXPECT_EQ(requestsFor("/res/res/same.txt"), 0);
    std::string manifest = stored("files.txt");
    // The first and the last occurrence are at the same place, so the new manifest does not repeat
    // the name.
    EXPECT_EQ(manifest.find("lua/game/rules.lua"), manifest.rfind("lua/game/rules.lua"));

    // And the repaired storage takes the update after it.
    publish(control("1.0.0.6"), {{"lua/game/rules.lua", "return 6"}, {"version.txt", "1.0.0.6"}});
    errors.clear();
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_FALSE(loggedError("twice"));
    EXPECT_EQ(stored("lua/game/rules.lua"), "return 6");
    EXPECT_EQ(stored("version.txt"), "1.0.0.6");
}

TEST_F(HotUpdate, AFileThatCannotBeCommittedIsLeftOutAndTheGameStarts) {
    struct Case {
        const char* name;
        Files package;
        std::string blocked;  // served as a file, but the storage holds something in its way
    };
    const Case cases[] = {
        {"a folder where the file goes", {{"res/data/x.txt", "x"}}, "res/data"},
        {"a file where its folder goes", {{"res/data", "x"}}, "res/data/x.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(persistent.path());
        std::filesystem::create_directories(persistent.path());
        makePackage("1.0.0.3", c.package);
        publish(control("1.0.0.5"), {{c.blocked, "new data"}, {"res/ok.txt", "ok"}, {"version.txt", "1.0.0.5"}});
        // Both counts run on from the previous case, so the checks below work with differences.
        int before = requestsFor("/res/" + c.blocked), okBefore = requestsFor("/res/res/ok.txt");
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_TRUE(loggedError("cannot commit " + c.blocked));
        EXPECT_EQ(stored("version.txt"), "1.0.0.3");  // the next check downloads again
        EXPECT_EQ(stored("res/ok.txt"), "ok");
        // The local manifest must describe what is really stored. If it listed the new digest of
        // the blocked file, the next update would take that file as present.
        EXPECT_EQ(stored("files.txt").find(c.blocked + "|" + CFrameworkUtils::Md5(std::string("new data"))), std::string::npos);
        EXPECT_NE(stored("files.txt").find("res/ok.txt|" + CFrameworkUtils::Md5(std::string("ok"))), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell-staging"));

        start();  // and the start after it is not stopped either
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(requestsFor("/res/" + c.blocked) - before, 2);
        // Over the two starts the blocked file is fetched twice and ok.txt once, because ok.txt
        // was committed and entered in the manifest the first time.
        EXPECT_EQ(requestsFor("/res/res/ok.txt") - okBefore, 1);
        errors.clear();
    }
}

TEST_F(HotUpdate, AnInterruptedCommitThatCannotFinishDoesNotStopTheStart) {
    makePackage("1.0.0.3", {{"res/data/x.txt", "x"}});
    publish(control("1.0.0.3"), {});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    // The journal names a file whose place is taken by a folder.
    std::filesystem::path staging = persistent.path() / "tidewell-staging";
    std::filesystem::create_directories(staging / "files/res");
    // The stored package has a folder at res/data, so this file cannot be moved to its place.
    std::ofstream(staging / "files/res/data") << "a file";
    std::ofstream(staging / "files/version.txt") << "1.0.0.5";
    std::ofstream(staging / "commit.journal") << "res/data\nversion.txt\n";
    // The first start meets the journal and gives it up; the second shows that nothing remains
    // that would stop a later launch.
    for (int attempt = 0; attempt < 2; ++attempt) {
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(manager()->curState, HotUpdateState::HUS_Finished);
        EXPECT_FALSE(std::filesystem::exists(staging));
    }
    // Checked after both starts: the staging folder is gone after the first, so this error was
    // logged then and is still in the list.
    EXPECT_TRUE(loggedError("cannot commit res/data"));
    // A staged version.txt was ready, but it is not applied when another file of the same commit
    // fails.
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");
    EXPECT_EQ(stored("res/data/x.txt"), "x");
}

TEST_F(HotUpdate, AHostileFileServerEndsInTheDownloadErrorAndTheRetryResumes) {
    using Response = test::HttpTestServer::Response;
    // The manifest lists this file with 1000 bytes, and that size is the limit named in the
    // expected errors.
    std::string body(1000, 'z');
    struct Case {
        const char* name;
        Response response;
        const char* logged;
    };
    const Case cases[] = {
        {"gigabytes announced", {200, std::string(1 << 16, 'z'), 0ms, false, {}, 1 << 14}, "larger than the 1000-byte limit"},
        {"gigabytes without a length", {200, std::string(1 << 16, 'z'), 0ms, false, {}, 64, true}, "larger than the 1000-byte limit"},
        {"stalls part-way", {200, body, 0ms, false, {}, 1, false, 100}, "too slow"},
        {"trickles", {200, body, 0ms, false, {}, 1, false, SIZE_MAX, 50ms}, "too slow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(persistent.path());
        std::filesystem::create_directories(persistent.path());
        makePackage("1.0.0.3");
        publish(control("1.0.0.5"), {{"res/a.txt", "A"}, {"res/big.bin", body}, {"version.txt", "1.0.0.5"}});
        // Set after publish(), so that it replaces the good answer for the large file only; a.txt
        // and version.txt are served normally.
        server.set("/res/res/big.bin", c.response);
        start();
        // Shortens the wait for a slow server, so the two slow cases end soon. It is set after
        // start() and before the first step, so it holds for every download of this launch.
        manager()->downloadStallSeconds = 1;
        ASSERT_TRUE(runUntil([&] { return manager()->popPanel_root->activeSelf(); }, 3000));
        EXPECT_TRUE(loggedError(c.logged));
        // The pop-up waits inside the update. The state has not gone back to checking, so the
        // button can resume the downloads.
        EXPECT_EQ(manager()->curState, HotUpdateState::HUS_Updating);
        server.set("/res/res/big.bin", {200, body});
        manager()->popPanel_btn1->onClick.Invoke();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(stored("res/big.bin"), body);
        EXPECT_EQ(stored("version.txt"), "1.0.0.5");
        // Two pairs of cases expect the same text, so an old error would hide a missing one.
        errors.clear();
    }
}

TEST_F(HotUpdate, OversizedControlFilesAndRedirectLoopsEndTheCheck) {
    using Response = test::HttpTestServer::Response;
    makePackage("1.0.0.3");
    publish(control("1.0.0.5"), {{"res/a.txt", "A"}});
    // The body alone has 65536 bytes and would fit the limit of 1048576. Sent 32 times over it
    // comes to 2097152, twice what is allowed.
    server.set("/update_control.txt", Response{200, std::string(1 << 16, '\n'), 0ms, false, {}, 32});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("request update_control.txt : response body larger than the 1048576-byte limit"));

    // Puts the good control text back, so that this time the check gets as far as the manifest.
    publish(control("1.0.0.5"), {{"res/a.txt", "A"}});
    server.set("/res/files.txt", Response{302, "", 0ms, false, {{"Location", "/res/files.txt"}}});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("/res/files.txt : Maximum (5) redirects followed"));
    // The first request and the five redirects that were followed. The first half of the test
    // ended at the control file and did not ask for the manifest.
    EXPECT_EQ(requestsFor("/res/files.txt"), 6);
    EXPECT_EQ(requestsFor("/res/res/a.txt"), 0);
}

}  // namespace
}  // namespace tw

namespace tw {
namespace {

// An application archive as an APK holds its package: every file of the content folder under "assets/".
void zipPackage(const std::filesystem::path& content, const std::string& archive) {
    // A failed ASSERT in this function leaves only the function; the calling test goes on and
    // would then fail on the archive that was not written.
    int error = 0;
    // ZIP_TRUNCATE drops the contents of an archive already at this path, so no old entries are
    // mixed in.
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(content)) {
        if (!entry.is_regular_file()) continue;
        // generic_string() gives forward slashes on every platform, as entry names in a zip
        // archive need them.
        std::string name = "assets/" + std::filesystem::relative(entry.path(), content).generic_string();
        // Offset 0 and length -1 take the whole file. libzip reads it only when the archive is
        // closed, so the content folder has to exist until then.
        zip_source_t* source = zip_source_file(zip, entry.path().c_str(), 0, -1);
        // After a successful call the archive owns the source, so it is not freed here.
        ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written at this point; a file that cannot be read shows up here and not when
    // it was added.
    ASSERT_EQ(zip_close(zip), 0);
}

// Adds nothing to the fixture; the separate name gives these tests a suite of their own in the
// results.
class AndroidPackage : public test::HotUpdateFixture {};

TEST_F(AndroidPackage, ExtractsFromTheApplicationArchive) {
    makePackage("1.0.0.3", {{"lua/game/rules.lua", "return 'from the archive'"}});
    std::string apk = data.str() + "/base.apk";
    zipPackage(data.path() / "StreamingAssets", apk);
    std::filesystem::remove_all(data.path() / "StreamingAssets");  // only the archive remains
    publish(control("1.0.0.3"), {});
    start();
    // The platform and the archive path are set after start() and before the first frame, so the
    // extraction already sees them.
    engine->application.platform = PlatformId::Android;
    engine->application.dataPath = apk;
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("lua/game/rules.lua"), "return 'from the archive'");
    EXPECT_TRUE(hasEvent("202"));

    // A missing entry is a failed copy: logged, counted, and the storage is not recorded as filled.
    WebRequest missing = WebRequest::get("jar:file://" + apk + "!/assets/none.txt");
    // A single step is enough for the request to end, since the archive is a local file.
    engine->step(0.01);
    EXPECT_TRUE(missing.failed());
    EXPECT_NE(missing.error().find("no entry assets/none.txt"), std::string::npos);
}

}  // namespace
}  // namespace tw
