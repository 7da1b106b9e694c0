// Signed updates and rollback, against a real HTTP server on 127.0.0.1: with an update public key
// configured, only a control file and a manifest whose signatures verify are used; an older signed
// set replayed changes nothing; an update whose start raises is rolled back at the next start and
// its version is not fetched again, while a newer one is applied and proven.
#include <filesystem>

#include "hotupdate/UpdateRollback.h"
#include "appcore/UpdateSignature.h"
#include "hotupdate/UpdateStaging.h"
#include "platform/engine/FileIo.h"
#include "support/HotUpdateFixture.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

// The tests compare the stored entry script with this text after a start from the package, so it
// has to stay byte for byte the script that makePackage puts there.
const std::string GoodMain = "luaMain = {} function luaMain:start() print('game started') end";

// Each test puts a package in place with makePackage, fills the server through publishSigned,
// calls start and runs until the game is up, then reads back the stored files, the logged lines
// and the number of requests. One server and one persistent folder last for the whole test, so a
// second start sees what the first one left.
class SignedUpdate : public test::HotUpdateFixture {
protected:
    // Two key pairs are made for each test. Only the publisher's public key becomes
    // updatePublicKey, so a signature by the other key is well formed and still has to fail.
    void SetUp() override {
        writeUpdateKeyPair((keys.path() / "publisher").string());
        writeUpdateKeyPair((keys.path() / "other").string());
        publisherKey = (keys.path() / "publisher/private.pem").string();
        otherKey = (keys.path() / "other/private.pem").string();
        updatePublicKey = readWholeFile((keys.path() / "publisher/public.txt").string());
    }

    // The ways a signature can be served. Good and Missing are the plain cases; the rest each
    // reach the client as a 200 answer whose body must not be accepted.
    enum class Sig { Good, Missing, OtherKey, Garbage, Tampered, Oversized };
    // Tampered signs the text plus one more manifest line with the right key, so the signature is
    // genuine but belongs to other bytes than those served. Missing leaves the switch and yields
    // an empty string, which publishSigned never serves because it answers 404 for that case.
    std::string signature(Sig sig, const std::string& text) {
        switch (sig) {
            case Sig::Good: return signUpdateBytes(publisherKey, text);
            case Sig::OtherKey: return signUpdateBytes(otherKey, text);
            case Sig::Garbage: return "not a signature\n";
            case Sig::Oversized: return std::string((std::size_t{2} << 20), 'A');  // over the control file's cap
            case Sig::Tampered: return signUpdateBytes(publisherKey, text + "lua/extra.lua|0|0\n");
            case Sig::Missing: break;
        }
        return {};
    }
    // Serves `version` with `files` and signatures of the control file and manifest as asked.
    void publishSigned(const std::string& version, const Files& files, Sig controlSig = Sig::Good,
                       Sig manifestSig = Sig::Good) {
        // The text is built once and used for both serving and signing, since a signature covers
        // the exact bytes.
        std::string controlText = control(version);
        std::string manifest;
        for (const auto& [name, content] : files) {
            manifest += name + "|" + CFrameworkUtils::Md5(content) + "|" + std::to_string(content.size()) + "\n";
            server.set("/res/" + name, {200, content});
        }
        server.set("/update_control.txt", {200, controlText});
        server.set("/res/files.txt", {200, manifest});
        // A missing signature is set to 404 explicitly, because a previous publishSigned in the
        // same test may have left a good one at that path.
        auto sign = [&](const std::string& path, Sig sig, const std::string& text) {
            if (sig == Sig::Missing)
                server.set(path, {404, "not found"});
            else
                server.set(path, {200, signature(sig, text)});
        };
        sign("/update_control.txt.sig", controlSig, controlText);
        sign("/res/files.txt.sig", manifestSig, manifest);
    }
    // The smallest update that can be committed and seen to run: version.txt holds the bare
    // version with no newline, which is what the tests compare it with.
    Files revision(const std::string& version, const std::string& main) {
        return {{"version.txt", version}, {"lua/framework/luaMain.lua", main}};
    }
    // Finds the fragment anywhere in a line. The lines are kept from one start to the next within
    // a test, so a match can come from an earlier start.
    bool logged(const std::string& fragment) const {
        for (const auto& line : lines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    // This folder is present while an update is still unproven. It holds the replaced files under
    // files, the record named set and the marker unproven; once the update is proven or rolled
    // back, the tests expect it gone.
    fs::path keptSet() const { return persistent.path() / "tidewell-rollback/kept"; }

    test::TempDir keys;
    std::string publisherKey, otherKey;
    std::vector<std::string> lines;
    // Declared after lines on purpose: the callback appends to that vector, so the vector must be
    // built before the capture and destroyed after it. The text arrives as a view and is copied
    // into an owned string.
    LogCapture all{[this](LogLevel, std::string_view text) { lines.emplace_back(text); }};
};

TEST_F(SignedUpdate, OnlyASetWhoseSignaturesVerifyIsDownloaded) {
    struct Case {
        const char* name;
        Sig control, manifest;
        bool applied;
        const char* error;
    };
    // Each refused row spoils one of the two signatures and keeps the other good, so the expected
    // message shows which check refused it. An empty error means that no message is looked for.
    const Case cases[] = {
        {"both signed", Sig::Good, Sig::Good, true, ""},
        {"control file unsigned", Sig::Missing, Sig::Good, false, "update_control.txt: no signature"},
        {"control file signed by another key", Sig::OtherKey, Sig::Good, false,
         "update_control.txt: the signature does not match updatePublicKey"},
        {"control signature not base64", Sig::Garbage, Sig::Good, false,
         "update_control.txt: the signature does not match updatePublicKey"},
        {"control signature over the cap", Sig::Oversized, Sig::Good, false, "update_control.txt: no signature (http"},
        {"manifest unsigned", Sig::Good, Sig::Missing, false, "/res/files.txt: no signature"},
        {"manifest signed by another key", Sig::Good, Sig::OtherKey, false,
         "/res/files.txt: the signature does not match updatePublicKey"},
        {"manifest changed after signing", Sig::Good, Sig::Tampered, false,
         "/res/files.txt: the signature does not match updatePublicKey"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent.path());
        fs::create_directories(persistent.path());
        makePackage("1.0.0.3");
        publishSigned("1.0.0.5", revision("1.0.0.5", "luaMain = {} function luaMain:start() print('revision 5') end"),
                      c.control, c.manifest);
        // The server's counts run on through all the cases, so only the difference from here is
        // tested: 1 when the update is applied, 0 when it is refused before any content is
        // fetched.
        int before = requestsFor("/res/lua/framework/luaMain.lua");
        // Messages of the previous case would otherwise satisfy loggedError, as several rows
        // expect the same text.
        errors.clear();
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(stored("version.txt"), c.applied ? "1.0.0.5" : "1.0.0.3");
        EXPECT_EQ(requestsFor("/res/lua/framework/luaMain.lua") - before, c.applied ? 1 : 0);
        if (*c.error) {
            EXPECT_TRUE(loggedError(c.error)) << c.error;
        }
        // A refused file ends the check at once, as an unfetched one does: no waiting for the limit.
        EXPECT_FALSE(hasEvent("1503"));
    }
}

TEST_F(SignedUpdate, WithoutAKeySignaturesAreNeitherFetchedNorNeeded) {
    // The key has to be cleared before start. Both signatures answer 404 here, so the update can
    // be applied only if they are not required.
    updatePublicKey.clear();
    makePackage("1.0.0.3");
    publishSigned("1.0.0.5", revision("1.0.0.5", GoodMain), Sig::Missing, Sig::Missing);
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    // Counts cannot be negative, so a sum of 0 means that neither signature was requested.
    EXPECT_EQ(requestsFor("/update_control.txt.sig") + requestsFor("/res/files.txt.sig"), 0);
    EXPECT_FALSE(fs::exists(keptSet()));  // no rollback without a key
}

// Takes a folder through packContent and signManifest and serves the result, so the packer's real
// output is checked against the client instead of a manifest built by the test.
TEST_F(SignedUpdate, PackSignsTheManifestAndAnUnsignedPackIsRefused) {
    makePackage("1.0.0.3");
    test::TempDir site;
    site.write("res/lua/framework/luaMain.lua", "luaMain = {} function luaMain:start() print('packed 5') end");
    const std::string res = site.str() + "/res";
    // Serves the folder as it is at the time of the call, so it has to be called again after each
    // packing. generic_string gives forward slashes, which the URL paths need.
    auto serveFolder = [&] {
        for (const auto& e : fs::recursive_directory_iterator(res))
            if (e.is_regular_file())
                server.set("/res/" + fs::relative(e.path(), res).generic_string(), {200, readWholeFile(e.path().string())});
        // An unsigned pack has no signature file for the loop to find, so the 404 is set by hand.
        if (!fs::exists(res + "/files.txt.sig")) server.set("/res/files.txt.sig", {404, "not found"});
    };
    std::string controlText = control("1.0.0.5");
    server.set("/update_control.txt", {200, controlText});
    // The control file lies outside the packed folder and is signed here directly. With it valid,
    // the first start can fail only at the manifest.
    server.set("/update_control.txt.sig", {200, signUpdateBytes(publisherKey, controlText)});

    // A key configured, the update packed without signing: refused.
    packContent(res, "1.0.0.5", "");
    serveFolder();
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("/res/files.txt: no signature"));
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");

    // Packed and signed: applied; the signature is not listed in the manifest it signs.
    packContent(res, "1.0.0.5", "");
    // Signing has to follow packing: packContent writes the manifest that is signed and removes a
    // signature left from before.
    signManifest(res, publisherKey);
    EXPECT_EQ(readWholeFile(res + "/files.txt").find("files.txt.sig"), std::string::npos);
    serveFolder();
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    EXPECT_EQ(stored("lua/framework/luaMain.lua"), "luaMain = {} function luaMain:start() print('packed 5') end");

    // Packing again drops the stale signature rather than leave one that no longer matches.
    packContent(res, "1.0.0.6", "");
    EXPECT_FALSE(fs::exists(res + "/files.txt.sig"));
}

TEST_F(SignedUpdate, AReplayedOlderSignedSetChangesNothing) {
    makePackage("1.0.0.3");
    const std::string main4 = "luaMain = {} function luaMain:start() print('revision 4') end";
    const std::string main5 = "luaMain = {} function luaMain:start() print('revision 5') end";
    publishSigned("1.0.0.5", revision("1.0.0.5", main5));
    start();
    ASSERT_TRUE(runUntilGameStarts());
    ASSERT_EQ(stored("version.txt"), "1.0.0.5");

    // An attacker (or a stale mirror) serves the publisher's genuine, older 1.0.0.4.
    publishSigned("1.0.0.4", revision("1.0.0.4", main4));
    int before = requestsFor("/res/lua/framework/luaMain.lua");
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    EXPECT_EQ(stored("lua/framework/luaMain.lua"), main5);
    EXPECT_EQ(requestsFor("/res/lua/framework/luaMain.lua"), before);
    // The total covers both starts. It stays at 1 because the older version in the control file
    // ends the second check before its manifest is requested.
    EXPECT_EQ(requestsFor("/res/files.txt"), 1);  // only the first check's manifest
    EXPECT_TRUE(logged("revision 5"));
}

TEST_F(SignedUpdate, AnUpdateWhoseStartRaisesIsRolledBackAndNotFetchedAgain) {
    makePackage("1.0.0.3", {{"res/kept.txt", "old"}});
    publishSigned("1.0.0.3", {});
    start();  // the first start extracts; the package is the last good set, nothing is kept
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_FALSE(fs::exists(keptSet()));
    const std::string oldFiles = stored("files.txt");

    // The bad set covers the three things a rollback must undo: a replaced script, a replaced data
    // file and a file that the old set did not have, which must be deleted and not restored.
    Files bad = revision("1.0.0.5", "luaMain = {} function luaMain:start() error('bad update') end");
    bad["res/kept.txt"] = "new";
    bad["res/added.txt"] = "added";
    publishSigned("1.0.0.5", bad);
    start();
    // The game never reports a start with this script, so the test waits for the script's error
    // instead.
    ASSERT_TRUE(runUntil([&] { return loggedError("bad update"); }));
    EXPECT_FALSE(gameStarted());
    EXPECT_EQ(stored("version.txt"), "1.0.0.5");
    // The marker has to outlive the failed run, as the rollback happens only at the next start.
    EXPECT_TRUE(fs::exists(keptSet() / "unproven"));

    // The next start restores the kept set first and runs the old scripts.
    int fetched = requestsFor("/res/lua/framework/luaMain.lua");
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(loggedError("rolled back update 1.0.0.5 to 1.0.0.3"));
    EXPECT_TRUE(logged("game started"));
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");
    EXPECT_EQ(stored("files.txt"), oldFiles);
    EXPECT_EQ(stored("lua/framework/luaMain.lua"), GoodMain);
    EXPECT_EQ(stored("res/kept.txt"), "old");
    EXPECT_FALSE(fs::exists(persistent.path() / "tidewell/res/added.txt"));
    EXPECT_FALSE(fs::exists(keptSet()));
    // The bad version is remembered: the same server set is not fetched again, now or later.
    EXPECT_TRUE(loggedError("server version 1.0.0.5 was rolled back on this device"));
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(requestsFor("/res/lua/framework/luaMain.lua"), fetched);
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");

    // A newer version is tried as usual; its start returns, which proves it.
    const std::string main6 = "luaMain = {} function luaMain:start() print('revision 6') end";
    publishSigned("1.0.0.6", revision("1.0.0.6", main6));
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(logged("revision 6"));
    EXPECT_EQ(stored("version.txt"), "1.0.0.6");
    EXPECT_FALSE(fs::exists(keptSet()));
    // One more start shows that a proven update stays in place and is not rolled back later.
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_EQ(stored("version.txt"), "1.0.0.6");
}

// Builds by hand the state of a rollback that stopped halfway, then checks that the next start
// finishes it: a.txt is already back, b.txt and version.txt are still new, and c.txt is still to
// be deleted.
TEST_F(SignedUpdate, AnInterruptedRollbackIsCompletedAtTheNextStart) {
    makePackage("1.0.0.3", {{"res/a.txt", "old a"}, {"res/b.txt", "old b"}});
    publishSigned("1.0.0.3", {});
    start();
    ASSERT_TRUE(runUntilGameStarts());
    const std::string oldFiles = stored("files.txt");
    Files bad = revision("1.0.0.5", "luaMain = {} function luaMain:start() error('bad update') end");
    bad["res/a.txt"] = "new a";
    bad["res/b.txt"] = "new b";
    bad["res/c.txt"] = "new c";
    publishSigned("1.0.0.5", bad);
    start();
    ASSERT_TRUE(runUntil([&] { return loggedError("bad update"); }));

    // A rollback cut short after its journal and part of its moves: version.txt still new.
    const fs::path rollbackRoot = persistent.path() / "tidewell-rollback";
    // The journal has the same content as the kept set's record, so a copy of that record stands
    // for a rollback that had begun.
    fs::copy_file(keptSet() / "set", rollbackRoot / "rollback.journal");
    fs::rename(keptSet() / "files/res/a.txt", persistent.path() / "tidewell/res/a.txt");
    // With the marker gone, an unproven update can no longer be the reason to restore; the journal
    // alone has to cause it.
    fs::remove(keptSet() / "unproven");
    start();
    ASSERT_TRUE(runUntilGameStarts());
    EXPECT_TRUE(logged("completing an interrupted rollback"));
    EXPECT_EQ(stored("version.txt"), "1.0.0.3");
    EXPECT_EQ(stored("files.txt"), oldFiles);
    EXPECT_EQ(stored("res/a.txt"), "old a");
    EXPECT_EQ(stored("res/b.txt"), "old b");
    EXPECT_FALSE(fs::exists(persistent.path() / "tidewell/res/c.txt"));
    EXPECT_FALSE(fs::exists(rollbackRoot / "rollback.journal"));
    // A fresh object knows only what is on disk, so this shows that the bad version was saved. The
    // trailing carriage return must be ignored, as a version read from a file with Windows line
    // ends would carry one.
    EXPECT_TRUE(UpdateRollback(rollbackRoot.string(), (persistent.path() / "tidewell").string()).isBad("1.0.0.5\r"));
}

// Both signatures are good in every row, so the refusal comes from comparing the version.txt of
// the set with the version in the control file. It happens before the commit, so the raising
// script is never run.
TEST_F(SignedUpdate, OnlyTheAnnouncedVersionIsCommittedAndAGenuineOneIsNotBlocked) {
    const std::string raising = "luaMain = {} function luaMain:start() error('old release') end";
    const std::string older = "luaMain = {} function luaMain:start() print('revision 2') end";
    struct Case {
        const char* name;
        std::string announced;
        Files served;
        const char* error;
    };
    const Case cases[] = {
        {"an older signed release", "1.0.0.4", revision("1.0.0.2", older), "its version.txt is 1.0.0.2, and update_control.txt names 1.0.0.4"},
        {"an older signed release whose start raises", "1.0.0.5", revision("1.0.0.2", raising),
         "its version.txt is 1.0.0.2, and update_control.txt names 1.0.0.5"},
        {"a newer release than announced", "1.0.0.4", revision("1.0.0.6", older), "its version.txt is 1.0.0.6, and update_control.txt names 1.0.0.4"},
        {"files without version.txt", "1.0.0.5", {{"lua/framework/luaMain.lua", raising}},
         "it leaves version.txt at 1.0.0.3, and update_control.txt names 1.0.0.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(persistent.path());
        fs::create_directories(persistent.path());
        makePackage("1.0.0.3");
        publishSigned(c.announced, c.served);
        errors.clear();
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_TRUE(loggedError(std::string("the update is not committed: ") + c.error)) << c.error;
        EXPECT_EQ(stored("version.txt"), "1.0.0.3");
        EXPECT_EQ(stored("lua/framework/luaMain.lua"), GoodMain);
        // Nothing was committed, so there must be no kept set, and the staged files must be gone
        // as well.
        EXPECT_FALSE(fs::exists(keptSet()));
        EXPECT_FALSE(fs::exists(persistent.path() / "tidewell-staging"));

        // The genuine release of the announced version arrives later and is applied.
        const std::string genuine = "luaMain = {} function luaMain:start() print('genuine " + c.announced + "') end";
        // The same version number is published again with matching files. Had the refusal marked
        // the announced version as bad, this start would skip it.
        publishSigned(c.announced, revision(c.announced, genuine));
        start();
        ASSERT_TRUE(runUntilGameStarts());
        EXPECT_EQ(stored("version.txt"), c.announced);
        EXPECT_TRUE(logged("genuine " + c.announced));
    }
}

// One update committed and rolled back with the real staging and rollback records, no server.
class KeptUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("storage/version.txt", "1.0.0.3");
        dir.write("storage/res/a.txt", "old");
        dir.write("storage/files.txt", "version.txt|x|7\nres/a.txt|y|3\n");
        staging.keepLastGoodIn(&rollback);
    }
    // Commits a set whose version.txt is `ran` for the announced `announced`.
    void commit(const std::string& announced, const std::string& ran) {
        // The order is prepare, stage each file, then commit with the names and the new manifest.
        // The ASSERT lines return from this helper only, so a caller carries on after a failure
        // here.
        staging.prepare(announced);
        staging.stage("version.txt", ran);
        staging.stage("res/a.txt", "new");
        ASSERT_TRUE(staging.commit({"version.txt", "res/a.txt"}, "version.txt|z|7\nres/a.txt|w|3\n"));
        ASSERT_TRUE(rollback.unproven());
    }
    std::string live(const std::string& name) const { return readWholeFile(dir.str() + "/storage/" + name); }

    test::TempDir dir;
    // staging is given a pointer to rollback, so rollback is declared first and destroyed last;
    // both take their paths from dir, which comes before them.
    UpdateRollback rollback{dir.str() + "/rollback", dir.str() + "/storage"};
    UpdateStaging staging{dir.str() + "/staging", dir.str() + "/storage"};
};

TEST_F(KeptUpdate, ARolledBackSetIsRecordedByTheVersionThatRan) {
    commit("1.0.0.5", "1.0.0.2");
    // Follows the order of a real run: the launch is counted before the script starts, and the
    // failure is marked after it.
    rollback.countLaunch();
    rollback.markRaised();
    ASSERT_TRUE(rollback.restoreIfNeeded());
    EXPECT_EQ(live("version.txt"), "1.0.0.3");
    EXPECT_EQ(live("res/a.txt"), "old");
    EXPECT_TRUE(rollback.isBad("1.0.0.2"));
    EXPECT_FALSE(rollback.isBad("1.0.0.5"));
}

TEST_F(KeptUpdate, ASetIsRolledBackAfterItsStartRaisedOrTwoLaunchesDied) {
    struct Case {
        const char* name;
        int launches;
        bool raised;
        bool rolledBack;
    };
    // One launch that died is tolerated, since the process may have been killed for other reasons;
    // the second in a row brings the rollback. A script that raised is rolled back after a single
    // launch.
    const Case cases[] = {
        {"killed between the commit and the hand-over", 0, false, false},
        {"one launch died before start returned", 1, false, false},
        {"two launches in a row died", 2, false, true},
        {"its start raised", 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the bad versions and launch counts of the previous case, which are kept on disk;
        // the same rollback object is used throughout.
        fs::remove_all(dir.path() / "rollback");
        dir.write("storage/version.txt", "1.0.0.3");
        dir.write("storage/res/a.txt", "old");
        commit("1.0.0.5", "1.0.0.5");
        for (int i = 0; i < c.launches; ++i) rollback.countLaunch();
        if (c.raised) rollback.markRaised();
        EXPECT_EQ(rollback.restoreIfNeeded(), c.rolledBack);
        EXPECT_EQ(live("version.txt"), c.rolledBack ? "1.0.0.3" : "1.0.0.5");
        EXPECT_EQ(live("res/a.txt"), c.rolledBack ? "old" : "new");
        EXPECT_EQ(rollback.isBad("1.0.0.5"), c.rolledBack);
        EXPECT_EQ(rollback.unproven(), !c.rolledBack);
        if (!c.rolledBack) {
            // The launch that returns proves the set.
            rollback.countLaunch();
            rollback.prove();
            EXPECT_FALSE(rollback.restoreIfNeeded());
            EXPECT_EQ(live("version.txt"), "1.0.0.5");
        }
    }
}

TEST(UpdateKeys, KeygenWritesAPrivateFileOfMode0600AndNeverOverwritesIt) {
    test::TempDir dir;
    const std::string keyDir = dir.str() + "/keys";
    writeUpdateKeyPair(keyDir);
    // The mask keeps the nine permission bits, so the comparison is with exactly 0600: no access
    // for group or others.
    auto perms = fs::status(keyDir + "/private.pem").permissions();
    EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(readWholeFile(keyDir + "/public.pem").find("BEGIN PUBLIC KEY"), std::string::npos);
    const std::string before = readWholeFile(keyDir + "/private.pem");
    EXPECT_THROW(writeUpdateKeyPair(keyDir), std::runtime_error);
    // The exception alone would not show that the old key survived, so the bytes are compared too;
    // losing them would leave installed clients with a public key nobody can sign for.
    EXPECT_EQ(readWholeFile(keyDir + "/private.pem"), before);

    auto key = UpdatePublicKey::fromBase64(readWholeFile(keyDir + "/public.txt"));
    std::string sig = signUpdateBytes(keyDir + "/private.pem", "bytes");
    EXPECT_TRUE(key.verifies("bytes", sig));
    EXPECT_FALSE(key.verifies("bytes!", sig));
    // A 64-byte signature takes 88 base64 characters. The first 40 are still valid base64 but give
    // only 30 bytes, so this tests the length check.
    EXPECT_FALSE(key.verifies("bytes", sig.substr(0, 40)));
    EXPECT_THROW(UpdatePublicKey::fromBase64("c2hvcnQ="), std::runtime_error);
    // A PEM file that holds only the public key cannot sign and must raise an error, not yield an
    // empty signature.
    EXPECT_THROW(signUpdateBytes(keyDir + "/public.pem", "bytes"), std::runtime_error);
}

TEST(UpdateKeys, Base64RoundTripsAndRefusesNonCanonicalText) {
    // Lengths 0 to 6 pass through each padding form twice. The last string is given its length
    // because it starts with a zero byte, which would otherwise end it at once.
    for (const std::string& s : std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(decodeBase64(encodeBase64(s)), s);
    EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
    // Spaces and line ends are skipped wherever they stand, as key and signature files may end in
    // a newline.
    EXPECT_EQ(decodeBase64(" Zm9v\nYmE=\n"), "fooba");
    // "Zh==" and "Zm9=" decode to the bytes of "Zg==" and "Zm8=" but set bits the padding drops.
    for (const char* bad : {"Zm9", "Zm=v", "Zm9v!mFy", "=Zm9", "Zg==Zg==", "Zh==", "Zm9=", "Zm/="})
        EXPECT_THROW(decodeBase64(bad), std::runtime_error) << bad;
}

TEST(UpdateKeys, ASignatureOrKeyWithAChangedPaddingBitIsRefused) {
    test::TempDir dir;
    const std::string keyDir = dir.str() + "/keys";
    writeUpdateKeyPair(keyDir);
    std::string publicText = readWholeFile(keyDir + "/public.txt");
    auto key = UpdatePublicKey::fromBase64(publicText);
    std::string sig = signUpdateBytes(keyDir + "/private.pem", "bytes");
    ASSERT_TRUE(key.verifies("bytes", sig));
    // 64 bytes end in "==" after a digit whose low four bits are padding; 32 bytes end in one "=".
    auto flipLowBit = [](std::string text, std::size_t digitBeforePadding) {
        // Counts back from the first padding sign, so a newline at the end of the text does not
        // matter. With 1 it picks the last digit, whose lowest bit is padding in both lengths.
        std::size_t at = text.find('=') - digitBeforePadding;
        const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Flipping the lowest bit swaps neighbours in the alphabet: A, at 0, becomes B, at 1, and
        // B becomes A. A lenient decoder would return the same bytes for both.
        text[at] = alphabet[alphabet.find(text[at]) ^ 1];
        return text;
    };
    // A malformed signature is an ordinary refusal and returns false, while a malformed key is a
    // configuration error and throws.
    EXPECT_FALSE(key.verifies("bytes", flipLowBit(sig, 1)));
    EXPECT_THROW(UpdatePublicKey::fromBase64(flipLowBit(publicText, 1)), std::runtime_error);
}

// Under a small-order key, the signature made of the identity point and a zero scalar verifies
// every message: such keys are refused, whichever sign bit they carry.
TEST(UpdateKeys, SmallOrderKeysAreRefused) {
    const std::string identity(1, '\x01'), zeros(31, '\0');
    // 1 + 31 + 32 bytes make the 64 of a signature, so it has the right length and only its
    // content is in question.
    const std::string anyMessageSignature = encodeBase64(identity + zeros + std::string(32, '\0')) + "\n";
    const std::string keys[] = {identity + zeros, std::string(32, '\0'), std::string(31, '\0') + "\x80",
                                "\xec" + std::string(30, '\xff') + "\x7f", "\xee" + std::string(30, '\xff') + "\xff"};
    for (const std::string& raw : keys) {
        SCOPED_TRACE(encodeBase64(raw));
        try {
            const UpdatePublicKey key = UpdatePublicKey::fromBase64(encodeBase64(raw));
            // Reached only if the key was accepted; the printed result then tells whether that key
            // also verifies this signature.
            ADD_FAILURE() << "accepted; verifies a forged signature: " << key.verifies("any update", anyMessageSignature);
        } catch (const std::runtime_error& e) {
            // The reason is checked because a key of the wrong length would throw as well and hide
            // a missing small-order check.
            EXPECT_NE(std::string(e.what()).find("small order"), std::string::npos) << e.what();
        }
    }
}

TEST(UpdateKeys, ASettingsFileWithABadKeyIsRefusedByName) {
    test::TempDir dir;
    std::string path = dir.write("settings.json", R"({"updatePublicKey": "not a key"})");
    try {
        HostSettings::fromFile(path);
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        // The message has to name both the setting and the file, so that whoever starts the host
        // can find the bad entry.
        EXPECT_NE(std::string(e.what()).find("updatePublicKey"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
    }
}

// A package's version is four runs of digits joined by dots; anything else is refused before a file
// is written.
TEST(PackContent, TheVersionIsFourNumbers) {
    test::TempDir dir;
    dir.write("lua/main.lua", "-- entry");
    for (const char* version : {"1.0.0.1", "10.200.3000.40000", "0.0.0.0"}) {
        SCOPED_TRACE(version);
        EXPECT_NO_THROW(packContent(dir.str(), version, ""));
        EXPECT_EQ(readWholeFile(dir.str() + "/version.txt"), version);
    }
    // The accepted versions above leave this file behind; it is removed so that its absence below
    // shows that a refused call wrote nothing.
    fs::remove(dir.path() / "version.txt");
    // The rows cover too few and too many parts, empty parts, stray spaces, signs and letters. The
    // last begins with a digit from outside ASCII, which must not count as a digit.
    for (const char* version : {"", "1.0.0", "1.0.0.1.2", "1.0.0.", ".1.0.0", "1..0.0", "1.0.0.a", "1.0.0.1 ", " 1.0.0.1", "v1.0.0.1",
                                "1,0,0,1", "1.0.0.-1", "\u0661.0.0.1"}) {
        SCOPED_TRACE(version);
        try {
            packContent(dir.str(), version, "");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            // The refused text is repeated unchanged at the end, so for an empty version the
            // message ends right after "got ".
            EXPECT_EQ(std::string(e.what()), std::string("version must be four numbers A.B.C.D, got ") + version);
        }
        EXPECT_FALSE(fs::exists(dir.path() / "version.txt"));
    }
}

}  // namespace
}  // namespace tw
