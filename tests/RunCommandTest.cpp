// `tidewell run` as a user runs it: a fixture game in a temporary data directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <map>
#include <vector>

#include "platform/engine/Json.h"
#include <openssl/evp.h>

#include "support/HostBinary.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace {

// Gives the digest as lowercase hex, two digits a byte, in the form the manifest lines use. For
// example "abc" gives 900150983cd24fb0d6963f7d28e17f72, the value the pack test expects for its
// three-byte file.
std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    // Room for two hex digits and the terminating zero that snprintf writes.
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// What a finished run leaves to check: the exit status, or -1 when the process did not exit
// normally, and the full text of its log, which is empty when no log file was written.
struct Outcome {
    int status;
    std::string log;
};

// Runs the host as a separate process through the shell, so a test and its run share nothing but
// files and exit status. `data` holds the package source and the outputs; `persistent` holds what
// a run extracts and lasts from one run to the next within a test. Both paths go into the commands
// unquoted, so they must not contain spaces.
class RunCommand : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(data.path() / "StreamingAssets/lua"); }
    // Writes the entry script and packs at once. Files written before this call are in the
    // package; files written after it need another pack().
    void game(const std::string& entry) {
        data.write("StreamingAssets/lua/framework/luaMain.lua", entry);
        pack();
    }
    void pack() {
        std::string command = tw::test::hostCommand() + " pack " + data.str() + "/StreamingAssets --version 1.0.0.1 2>/dev/null";
        // A fatal assertion in a helper returns from the helper and not from the test, so after a
        // failed pack the test goes on and its later checks may fail too.
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // `extra` comes last on the command line. Passing false for `withData` leaves out --data, for
    // a development run that names its source folder with --dev.
    Outcome run(const std::string& extra, bool withData = true) {
        std::string logFile = data.str() + "/run.log";
        // Several tests run the host twice with the same log path. Without this, a run that
        // stopped before opening its log would be judged by the text of the run before.
        std::filesystem::remove(logFile);
        std::string command = tw::test::hostCommand() + " run " + (withData ? "--data " + data.str() : std::string()) +
                              " --persistent " + persistent.str() + " --log " + logFile + " " + extra + " 2>/dev/null";
        int raw = std::system(command.c_str());
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        // std::system returns a wait status and not the exit code, so it has to be decoded: an
        // exit with code 1 comes back as 1, while anything but a normal exit becomes -1 and
        // matches no expected status.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
    }

    tw::test::TempDir data, persistent;
};

// The search resumes one character after the start of each match, so overlapping matches count
// separately: "aa" is found twice in "aaa". The log phrases counted here cannot overlap
// themselves.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Splits at every comma with no handling of quotes, which is enough for the numeric profile. A
// file that cannot be opened gives no rows, and an empty last cell is dropped ("a,b," gives two
// cells), so callers check the sizes before they index.
std::vector<std::vector<std::string>> readCsv(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::stringstream cellsIn(line);
        for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

TEST_F(RunCommand, RunsTheGameLoopAndQuits) {
    game(R"(
luaMain = { frames = 0 }
function luaMain:start() print("started at frame " .. Time.frameCount .. " fps " .. Application.targetFrameRate) end
function luaMain:update() self.frames = self.frames + 1 if self.frames == 3 then Application.Quit() end end
function luaMain:onApplicationQuit() print(string.format("quit after %d updates at %.1f s", self.frames, Time.time)) end
)");
    // The game quits itself; the frame limit only bounds a run that never starts it.
    Outcome out = run("--frames 3000 --fixed-dt 0.5 --uncapped");
    EXPECT_EQ(out.status, 0);
    // Extraction and the check take the first frames (the flush of the copies as many as the disk
    // needs); the game starts when the hot update is over.
    EXPECT_NE(out.log.find("fps 60\n"), std::string::npos) << out.log;
    // Only the start of the line is matched, so the number of updates and the time are not fixed
    // by this test. It shows that the quit handler ran and could still print.
    EXPECT_NE(out.log.find("[info] quit after "), std::string::npos) << out.log;
    // The entry script was run from a copy: the package is extracted below tidewell/ in the
    // persistent directory.
    EXPECT_TRUE(std::filesystem::exists(persistent.path() / "tidewell/lua/framework/luaMain.lua"));
}

TEST_F(RunCommand, AStartFailureIsOneErrorWithTheScriptsMessageAndTracebackAndStatusOne) {
    game("luaMain = {} function luaMain:start() error('no start for you') end");
    // The run ends at the failed start; the frame limit only bounds a run that never gets there
    // (extraction keeps to a wall-clock budget a frame, so a slow machine takes more frames).
    Outcome out = run("--frames 3000 --uncapped");
    EXPECT_EQ(out.status, 1);
    // One error for the failure: no second line inferring it from the framework's state.
    EXPECT_EQ(occurrences(out.log, "start-up failed"), 1u) << out.log;
    // A count of one also means that the traceback does not repeat the message.
    EXPECT_EQ(occurrences(out.log, "no start for you"), 1u) << out.log;
    auto failed = out.log.find("[error] start-up failed: ");
    ASSERT_NE(failed, std::string::npos) << out.log;
    // find gives npos for a missing text, and any position is less than npos, so this comparison
    // alone would pass without the message. The count above rules that out; the traceback check
    // below has its own guard in the same way.
    EXPECT_LT(failed, out.log.find("no start for you")) << out.log;
    EXPECT_NE(out.log.find("stack traceback"), std::string::npos) << out.log;
    EXPECT_LT(out.log.find("no start for you"), out.log.find("stack traceback")) << out.log;
}

// Two different failures: first no package at all, then a complete package that lacks the entry
// script. The second gets as far as extraction and the start, so it needs the large frame limit,
// while two frames are enough for the first.
TEST_F(RunCommand, MissingPackageOrEntryScriptIsReported) {
    std::filesystem::remove_all(data.path() / "StreamingAssets");
    Outcome missingPackage = run("--frames 2 --uncapped");
    EXPECT_NE(missingPackage.status, 0);
    EXPECT_NE(missingPackage.log.find("package content not found"), std::string::npos) << missingPackage.log;

    std::filesystem::create_directories(data.path() / "StreamingAssets/lua");
    // The lua folder is empty here, and packing it must still succeed: the missing entry script is
    // noticed when the game starts, not when it is packed.
    pack();
    Outcome missingEntry = run("--frames 3000 --uncapped");
    EXPECT_EQ(missingEntry.status, 1);
    EXPECT_EQ(occurrences(missingEntry.log, "start-up failed"), 1u) << missingEntry.log;
    EXPECT_NE(missingEntry.log.find("cannot open framework/luaMain.lua"), std::string::npos) << missingEntry.log;
}

TEST_F(RunCommand, AnInteractiveTerminalShowsTheStatusAndProgressBar) {
    // The shell's own lookup decides whether the tool is there. Skipping keeps a machine without
    // it from reporting a failure that has nothing to do with the host.
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
    game("luaMain = {}");
    std::string screen = data.str() + "/screen.txt";
    // script(1) runs the host on a pseudo-terminal and saves what the terminal showed. The update
    // address is a closed loopback port: the check shows its status until the request fails.
    std::string command = "script -qec '" + tw::test::hostCommand() + " run --data " + data.str() + " --persistent " +
                          persistent.str() + " --update-url http://127.0.0.1:9/update_control.txt" +
                          " --frames 10 --fixed-dt 0.05 --uncapped' " + screen + " >/dev/null 2>&1";
    // With -e, script returns the exit status of the command it ran, so zero here means that the
    // host itself ended well although its update request could not succeed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(screen);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The three texts come from successive stages: extraction, the version check, and the end of
    // the hot update. The last one shows that a failed request does not stop the start-up.
    EXPECT_NE(text.find("Decompression("), std::string::npos) << text;
    EXPECT_NE(text.find("] Checking Version"), std::string::npos) << text;
    EXPECT_NE(text.find("Finished Hotupdate"), std::string::npos) << text;
}

TEST_F(RunCommand, PackWritesTheManifestAndVersion) {
    data.write("StreamingAssets/res/a b.txt", "abc");
    data.write("StreamingAssets/lua/framework/luaMain.lua", "luaMain = {}");
    pack();
    std::ifstream in(data.path() / "StreamingAssets/files.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // A manifest line is path|md5|size, with the path relative to StreamingAssets. The space in
    // the file name is kept as it is, and the size of "abc" is 3.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "res/a b.txt|900150983cd24fb0d6963f7d28e17f72|3"), lines.end());
    bool runtime = false, version = false;
    for (const auto& l : lines) {
        // rfind with position 0 can match only at the very start, so this is a prefix test. The
        // test never wrote lua/tidewell/runtime.lua: packing has to add it, and has to list
        // version.txt as well.
        runtime = runtime || l.rfind("lua/tidewell/runtime.lua|", 0) == 0;
        version = version || l.rfind("version.txt|", 0) == 0;
        // Paths in the manifest use forward slashes.
        EXPECT_EQ(l.find('\\'), std::string::npos);
    }
    EXPECT_TRUE(runtime);
    EXPECT_TRUE(version);
    std::ifstream v(data.path() / "StreamingAssets/version.txt");
    std::string text((std::istreambuf_iterator<char>(v)), {});
    // Compared whole, so even a newline after the version would fail.
    EXPECT_EQ(text, "1.0.0.1");
    std::string bad = tw::test::hostCommand() + " pack " + data.str() + "/StreamingAssets --version 1.0 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

TEST_F(RunCommand, UpdatesFromTheServerAndRecordsNativeCalls) {
    // The printed value shows which copy of game.rules was loaded: the packaged one returns 'old',
    // the one on the server 'new'.
    game("luaMain = {} function luaMain:start() print('rules say ' .. require('game.rules')) end");
    data.write("StreamingAssets/lua/game/rules.lua", "return 'old'");
    // game() has already packed, but before rules.lua was written. Without this second pack the
    // old module would not be in the package, and the test would show a file being added instead
    // of replaced.
    pack();
    tw::test::HttpTestServer server;
    std::string rules = "return 'new'";
    server.set("/update_control.txt", {200, "1.0.0.2\n\n" + server.url("/res") + "\n\n"});
    // The server's manifest lists just the changed file, with the digest and size of the body
    // served below. For this body of 12 characters the line ends in "|12".
    server.set("/res/files.txt", {200, "lua/game/rules.lua|" + md5(rules) + "|" + std::to_string(rules.size()) + "\n"});
    server.set("/res/lua/game/rules.lua", {200, rules});
    std::string nativeLog = data.str() + "/native.jsonl";
    Outcome out = run("--frames 60 --fixed-dt 0.05 --update-url " + server.url("/update_control.txt") + " --native-log " + nativeLog);
    EXPECT_EQ(out.status, 0) << out.log;
    // This holds only if the update is finished before the game starts and requires the module; an
    // earlier start would print 'old'.
    EXPECT_NE(out.log.find("[info] rules say new"), std::string::npos) << out.log;
    std::ifstream in(nativeLog);
    std::string first;
    std::getline(in, first);
    // The record is compared as exact text, so the order of its keys matters as well as their
    // values. Later records in the log are not checked.
    EXPECT_EQ(first, R"({"arg":"200","class":"com.example.tidewell.HostActivity","method":"umCustomEvent"})");
}

// The game edits its own module while it runs, as a developer would in an editor.
TEST_F(RunCommand, ADevelopmentRunReloadsEditedModulesInPlace) {
    // onFrame reaches tag() through the module table at each call. The game registers the onFrame
    // of the first load and never registers again, so a later "handler v2" shows that code already
    // held elsewhere follows the reload.
    const std::string v1 = "local M = {} function M.onFrame() print('handler ' .. M.tag()) end function M.tag() return 'v1' end return M";
    data.write("StreamingAssets/lua/game/mod.lua", v1);
    // Edits come at updates 3, 6, 9 and 12: a good one, one that does not compile, one that fails
    // while loading, and five writes of a good one. The gaps leave frames for each edit to be
    // noticed before the next replaces it, and the run's 18 frames leave some for v3.
    data.write("StreamingAssets/lua/framework/luaMain.lua", R"LUA(
local Mod = require "game.mod"
luaMain = {}
local path = CFrameworkUtils.LuaPath .. "/game/mod.lua"
local function write(text) local f = assert(io.open(path, "w")) f:write(text) f:close() end
function luaMain:start()
  self.frames, self.reloads = 0, 0
  print("content at " .. CFrameworkUtils.AppContentPath())
  FrameEvent:Add(Mod.onFrame)
end
function luaMain:update()
  self.frames = self.frames + 1
  local f = self.frames
  if f == 3 then write("local M = {} function M.onFrame() print('handler ' .. M.tag()) end function M.tag() return 'v2' end return M") end
  if f == 6 then write("local M = {} function M.onFrame( print('broken') end return M") end
  if f == 9 then write("error('fails while loading')") end
  if f == 12 then
    for i = 1, 5 do write("local M = {} function M.onFrame() print('handler ' .. M.tag()) end function M.tag() return 'v3' end return M") end
  end
end
function luaMain:onReload(name) self.reloads = self.reloads + 1 print("onReload " .. name .. " #" .. self.reloads) end
)LUA");
    // No package made: a development run reads the source folder as it is.
    Outcome out = run("--dev " + data.str() + "/StreamingAssets --frames 18 --fixed-dt 0.05 --uncapped", false);
    EXPECT_EQ(out.status, 0) << out.log;
    EXPECT_NE(out.log.find("[info] development run of " + data.str() + "/StreamingAssets"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("content at " + data.str() + "/StreamingAssets/"), std::string::npos) << out.log;
    EXPECT_FALSE(std::filesystem::exists(persistent.path() / "tidewell")) << "nothing is extracted";

    auto v2 = out.log.find("[info] handler v2");
    auto reloaded = out.log.find("[info] reloaded game.mod (game/mod.lua)");
    ASSERT_NE(reloaded, std::string::npos) << out.log;
    // The reload is logged before the handler first prints v2. If v2 never appeared, npos would
    // let this pass; the backward search from v3 below catches that case.
    EXPECT_LT(reloaded, v2);
    EXPECT_NE(out.log.find("[info] onReload game.mod #1"), std::string::npos) << out.log;
    // Both bad edits are logged; the handler goes on with v2; five writes in one frame reload once.
    EXPECT_EQ(occurrences(out.log, "[error] reload of game.mod (game/mod.lua) failed, the old code goes on running"), 2u) << out.log;
    EXPECT_NE(out.log.find("fails while loading"), std::string::npos);
    EXPECT_NE(out.log.find("stack traceback"), std::string::npos);
    auto v3 = out.log.find("[info] handler v3");
    ASSERT_NE(v3, std::string::npos) << out.log;
    // Searches backwards from the first v3 line, so it finds v2 output that came before the last
    // reload.
    EXPECT_NE(out.log.rfind("[info] handler v2", v3), std::string::npos);
    // Four edits give two calls: one for v2 and one for v3. The two failed reloads do not call
    // onReload, and the five writes count as one.
    EXPECT_EQ(occurrences(out.log, "onReload game.mod #"), 2u) << out.log;
    EXPECT_GE(occurrences(out.log, "[info] handler v1"), 1u) << out.log;
}

TEST_F(RunCommand, AScreenShotWithoutAWindowRendersOffScreen) {
    // Written without game(), since --dev reads the source folder and needs no package. The camera
    // has nothing to draw, so the pixel read back is expected to be fully transparent.
    data.write("StreamingAssets/lua/framework/luaMain.lua", R"LUA(
luaMain = {}
function luaMain:start()
  local cam = SceneObject.Create("cam"):AddComponent("Camera")
  local shot = CGameUtils.ScreenShot(cam, Rect.New(0, 0, 16, 8), CFrameworkUtils.ExternalResPath(false) .. "shots", "s.png")
  print("shot " .. shot.width .. "x" .. shot.height .. " alpha " .. shot:GetPixel(3, 3).a)
end
function luaMain:update() end
)LUA");
    // The command is built here and not by run(), because the environment settings have to stand
    // in front of the host's name. The leak checker gets a list of suppressions, whose path is
    // joined from TIDEWELL_SOURCE_DIR, a string literal, at compile time.
    std::string logFile = data.str() + "/run.log";
    // No display: the run has no window and renders the screenshot off-screen on demand.
    std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY LSAN_OPTIONS=suppressions=" TIDEWELL_SOURCE_DIR "/tests/lsan-mesa.supp " +
                          tw::test::hostCommand() + " run --dev " + data.str() + "/StreamingAssets --persistent " + persistent.str() +
                          " --log " + logFile + " --frames 2 --uncapped 2>/dev/null";
    int raw = std::system(command.c_str());
    std::ifstream in(logFile);
    std::stringstream text;
    text << in.rdbuf();
    // WEXITSTATUS has a meaning only after a normal exit, so this has to be checked first.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << text.str();
    EXPECT_NE(text.str().find("[info] shot 16x8 alpha 0"), std::string::npos) << text.str();
}

// The lua folder exists and holds a script, so the failure is about the entry script and not about
// a missing folder.
TEST_F(RunCommand, ADevelopmentRunNeedsTheEntryScript) {
    data.write("StreamingAssets/lua/game/other.lua", "return {}");
    Outcome out = run("--dev " + data.str() + "/StreamingAssets --frames 2 --uncapped");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.log.find("has no lua/framework/luaMain.lua"), std::string::npos) << out.log;
}

// With a fixed frame time the extraction copies one batch of 15 files a frame, however fast or
// slow the disk is: the game starts in the same frame on any machine, four frames later for 60
// more files.
TEST_F(RunCommand, WithAFixedFrameTimeTheExtractionTakesAFrameABatch) {
    // Packs the game with the given number of additional files, runs it from an empty extraction
    // folder, and returns the frame in which its start function ran, or -1 if it never did.
    auto startFrame = [&](int extraFiles) {
        tw::test::TempDir fresh;
        // These files stay in `data` for the rest of the test, so the call with 0 has to come
        // before the call with 60.
        for (int i = 0; i < extraFiles; ++i) data.write("StreamingAssets/extra/f" + std::to_string(i) + ".txt", "x");
        game("luaMain = {} function luaMain:start() print('started in frame ' .. Time.frameCount) Application.Quit() end");
        // A copy of the same version would be kept and not extracted again, and the second
        // measurement would then not include the copying.
        std::filesystem::remove_all(persistent.path() / "tidewell");
        Outcome out = run("--frames 300 --fixed-dt 0.05 --uncapped");
        EXPECT_EQ(out.status, 0) << out.log;
        auto at = out.log.find("started in frame ");
        // A fatal assertion cannot be used in a function that returns a value, so a missing line
        // is recorded here and the -1 below keeps substr and stoi from running on it.
        EXPECT_NE(at, std::string::npos) << out.log;
        // The searched text is 17 characters long, so the number starts there; stoi stops at the
        // end of its digits.
        return at == std::string::npos ? -1 : std::stoi(out.log.substr(at + 17));
    };
    const int few = startFrame(0);
    // 60 files in batches of 15 are 4 batches. Comparing with the first measurement cancels the
    // frames that do not depend on the added files.
    EXPECT_EQ(startFrame(60), few + 4);
}

TEST_F(RunCommand, AnExtractedCopyOlderThanThePackageIsNamedWithTheWayOut) {
    game("luaMain = {} function luaMain:start() print('script one') end");
    Outcome first = run("--frames 10 --fixed-dt 0.05 --uncapped");
    EXPECT_NE(first.log.find("script one"), std::string::npos) << first.log;
    // The warning must not appear when the copy was made from this very package.
    EXPECT_EQ(first.log.find("older than the package"), std::string::npos) << first.log;

    // Packed again under the same version: the copy is kept, and the log says why and what to do.
    game("luaMain = {} function luaMain:start() print('script two') end");
    Outcome second = run("--frames 10 --fixed-dt 0.05 --uncapped");
    EXPECT_NE(second.log.find("script one"), std::string::npos) << second.log;
    EXPECT_EQ(occurrences(second.log, "older than the package"), 1u) << second.log;
    EXPECT_NE(second.log.find("packed again as version 1.0.0.1 with other content"), std::string::npos) << second.log;
    // The message offers two ways out, each with its actual path: deleting the extracted copy, or
    // raising appVersion in the settings.
    EXPECT_NE(second.log.find("delete " + persistent.str() + "/tidewell/"), std::string::npos) << second.log;
    EXPECT_NE(second.log.find("raise appVersion in " + data.str() + "/settings.json"), std::string::npos) << second.log;
}

// The game spends known wall time in its update and in a frame event handler.
const char* busyGame = R"(
local function spin(ms) local t = Time.realtimeSinceStartup while Time.realtimeSinceStartup - t < ms / 1000 do end end
luaMain = {}
function luaMain:start() FrameEvent:Add(function() spin(2) end) end
function luaMain:update() spin(3) end
)";

TEST_F(RunCommand, ACsvProfileSplitsEachFrameIntoSectionsThatAddUpToIt) {
    // The game's loops wait on Time.realtimeSinceStartup, so they take real milliseconds in the
    // profile whatever --fixed-dt says.
    game(busyGame);
    std::string file = data.str() + "/profile.csv";
    Outcome out = run("--frames 20 --fixed-dt 0.05 --uncapped --profile " + file);
    EXPECT_EQ(out.status, 0) << out.log;
    auto rows = readCsv(file);
    ASSERT_GT(rows.size(), 10u);
    const std::vector<std::string> header = {"frame", "start_ms", "frame_ms", "script_update_ms", "network_ms", "frame_events_ms",
                                             "engine_hooks_ms", "tasks_ms", "tweens_ms", "drawing_ms", "read_back_ms", "other_ms",
                                             "cpu_ms"};
    EXPECT_EQ(rows[0], header);
    // One header row and one row for each of the 20 frames.
    EXPECT_EQ(rows.size(), 21u);
    int gameFrames = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        ASSERT_EQ(rows[r].size(), header.size());
        double frame = std::stod(rows[r][2]), sum = 0;
        // Adds columns 3 to 11, from script_update_ms to other_ms. The last column is left out
        // because cpu_ms is a second measure of the same frame and not a part of it.
        for (std::size_t c = 3; c + 1 < header.size(); ++c) sum += std::stod(rows[r][c]);
        // The margin is 0.01 ms for rounding plus one percent: a frame of 5 ms may differ by 0.06
        // ms.
        EXPECT_NEAR(sum, frame, 0.01 + frame * 0.01) << "frame " << rows[r][0];
        // The main thread's CPU time is part of the frame's wall time (clock steps aside).
        double cpu = std::stod(rows[r].back());
        EXPECT_GE(cpu, 0.0) << "frame " << rows[r][0];
        EXPECT_LE(cpu, frame + 1.0) << "frame " << rows[r][0];
        EXPECT_EQ(std::stod(rows[r][9]), 0.0) << "nothing is drawn";
        EXPECT_EQ(std::stod(rows[r][10]), 0.0) << "nothing is read back";
        // The spins are counted where they were spent (the bounds keep a margin below the spins).
        // The frame driver starts on the frame after the game's start.
        if (std::stod(rows[r][3]) > 0) {
            EXPECT_GE(std::stod(rows[r][3]), 2.4) << "frame " << rows[r][0];
            // Counts the frames in which the game's update ran. The first of them is not held to
            // the bound on frame events, while every later one must show the handler's 2 ms.
            if (++gameFrames > 1) {
                EXPECT_GE(std::stod(rows[r][5]), 1.6) << "frame " << rows[r][0];
            }
        }
    }
    // Without this the test would pass if no frame had any script time, since the bounds above
    // would never be checked.
    EXPECT_GT(gameFrames, 5);
}

// A headless run draws every frame and reads back those it saves: both are in the frame's time.
TEST_F(RunCommand, AHeadlessProfileTimesTheDrawingAndTheReadBack) {
    game("luaMain = {}");
    std::string file = data.str() + "/profile.csv";
    Outcome out = run("--frames 6 --fixed-dt 0.05 --uncapped --headless --screen 320x180 --frames-out " + data.str() +
                      " --frames-out-every 2 --profile " + file);
    EXPECT_EQ(out.status, 0) << out.log;
    auto rows = readCsv(file);
    ASSERT_EQ(rows.size(), 7u);
    // The checks below use column numbers, so the names are confirmed first.
    ASSERT_EQ(rows[0][9], "drawing_ms");
    ASSERT_EQ(rows[0][10], "read_back_ms");
    for (std::size_t r = 1; r < rows.size(); ++r) {
        SCOPED_TRACE("frame " + rows[r][0]);
        double frame = std::stod(rows[r][2]), sum = 0;
        for (std::size_t c = 3; c + 1 < rows[r].size(); ++c) sum += std::stod(rows[r][c]);  // the sections, not cpu_ms
        EXPECT_NEAR(sum, frame, 0.01 + frame * 0.01);
        EXPECT_GT(std::stod(rows[r][9]), 0.0) << "every frame is drawn";
        // Saving starts with the first frame and takes every second one: rows 1, 3 and 5 are
        // saved, rows 2, 4 and 6 are not.
        bool saved = (r - 1) % 2 == 0;
        EXPECT_EQ(std::stod(rows[r][10]) > 0, saved) << "saved frames are read back";
        // The file name has six digits. Five fixed zeros and the row number give that only up to
        // row 9, which the six frames stay within.
        EXPECT_EQ(std::filesystem::exists(data.path() / ("frame-00000" + std::to_string(r) + ".png")), saved);
    }
}

TEST_F(RunCommand, AJsonProfileIsATraceWithTheHottestLuaFunctions) {
    game(busyGame);
    std::string file = data.str() + "/profile.json";
    Outcome out = run("--frames 12 --fixed-dt 0.05 --uncapped --profile " + file + " --profile-lua");
    EXPECT_EQ(out.status, 0) << out.log;
    std::ifstream in(file);
    auto doc = nlohmann::json::parse(in);
    std::map<long, double> frameDur, sectionDur;
    for (const auto& e : doc.at("traceEvents")) {
        // In the trace event format "X" marks a complete event, one that carries its own duration.
        // Other kinds have none to add up and are passed over.
        if (e.at("ph") != "X") continue;
        // A frame event has its number in its name, after the first six characters; a section
        // names its frame in its arguments. Sections are summed by frame so that they can be
        // compared with the frame's own duration.
        if (e.at("cat") == "frame")
            frameDur[std::stol(e.at("name").get<std::string>().substr(6))] = e.at("dur").get<double>();
        else
            sectionDur[e.at("args").at("frame").get<long>()] += e.at("dur").get<double>();
    }
    EXPECT_EQ(frameDur.size(), 12u);
    // Durations in a trace are microseconds, so 10 here is the same 0.01 ms margin as in the CSV
    // test. A frame without sections is looked up as 0 and fails unless it was itself almost
    // empty.
    for (const auto& [frame, dur] : frameDur) EXPECT_NEAR(sectionDur[frame], dur, 10 + dur * 0.01) << "frame " << frame;
    ASSERT_FALSE(doc.at("luaFunctions").empty());
    // Both the update and the frame event handler spend their time in spin, so it has to lead the
    // list.
    EXPECT_EQ(doc["luaFunctions"][0].at("function"), "spin") << doc["luaFunctions"].dump();
}

// The loop has to be charged to crunch even when it no longer passes through the interpreter. The
// remainder keeps x below 1000003, so x * 31 + i stays under about 34 million and the arithmetic
// stays exact over all 3,000,000 steps.
TEST_F(RunCommand, TheHottestLuaFunctionIsFoundInALoopTheCompilerTurnsIntoNativeCode) {
    // Pure arithmetic, no calls out of Lua: a just-in-time compiler runs it as native code.
    game(R"(
local function crunch() local x = 0 for i = 1, 3000000 do x = (x * 31 + i) % 1000003 end return x end
luaMain = {}
function luaMain:update() sink = crunch() end
)");
    std::string file = data.str() + "/profile.json";
    Outcome out = run("--frames 8 --fixed-dt 0.05 --uncapped --profile " + file + " --profile-lua");
    EXPECT_EQ(out.status, 0) << out.log;
    std::ifstream in(file);
    auto doc = nlohmann::json::parse(in);
    // Stops here on an empty list, since the next line reads its first entry.
    ASSERT_FALSE(doc.at("luaFunctions").empty()) << out.log;
    EXPECT_EQ(doc["luaFunctions"][0].at("function"), "crunch") << doc["luaFunctions"].dump();
}

TEST_F(RunCommand, AProfileNeedsAKnownFormat) {
    game("luaMain = {}");
    // The ending of the file name selects the format, and .txt is neither of the two. The refusal
    // is written to the log, so the log is already open when the name is checked.
    Outcome out = run("--frames 2 --uncapped --profile " + data.str() + "/profile.txt");
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.log.find("must end in .csv or .json"), std::string::npos) << out.log;
}

}  // namespace
