// `tidewell run` as a user runs it: a fixture game in a temporary data directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>

#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace {

std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(text.data(), text.size(), digest, &n, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

struct Outcome {
    int status;
    std::string log;
};

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(data.path() / "StreamingAssets/lua"); }
    void game(const std::string& entry) {
        data.write("StreamingAssets/lua/framework/luaMain.lua", entry);
        pack();
    }
    void pack() {
        std::string command = std::string(TIDEWELL_BINARY) + " pack " + data.str() + "/StreamingAssets --version 1.0.0.1 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    Outcome run(const std::string& extra) {
        std::string logFile = data.str() + "/run.log";
        std::filesystem::remove(logFile);
        std::string command = std::string(TIDEWELL_BINARY) + " run --data " + data.str() + " --persistent " +
                              persistent.str() + " --log " + logFile + " " + extra + " 2>/dev/null";
        int raw = std::system(command.c_str());
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text.str()};
    }

    tw::test::TempDir data, persistent;
};

TEST_F(RunCommand, RunsTheGameLoopAndQuits) {
    game(R"(
luaMain = { frames = 0 }
function luaMain:start() print("started at frame " .. Time.frameCount .. " fps " .. Application.targetFrameRate) end
function luaMain:update() self.frames = self.frames + 1 end
function luaMain:onApplicationQuit() print(string.format("quit after %d updates at %.1f s", self.frames, Time.time)) end
)");
    Outcome out = run("--frames 8 --fixed-dt 0.5 --uncapped");
    EXPECT_EQ(out.status, 0);
    // Extraction and the check take the first frames; the game starts when the hot update is over.
    EXPECT_NE(out.log.find("fps 60\n"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("[info] quit after "), std::string::npos) << out.log;
    EXPECT_TRUE(std::filesystem::exists(persistent.path() / "tidewell/lua/framework/luaMain.lua"));
}

TEST_F(RunCommand, StartFailuresExitNonZeroWithTheScriptsMessageAndTraceback) {
    game("luaMain = {} function luaMain:start() error('no start for you') end");
    Outcome out = run("--frames 20 --uncapped");
    EXPECT_NE(out.status, 0);
    EXPECT_NE(out.log.find("no start for you"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("stack traceback"), std::string::npos) << out.log;
}

TEST_F(RunCommand, MissingPackageOrEntryScriptIsReported) {
    std::filesystem::remove_all(data.path() / "StreamingAssets");
    Outcome missingPackage = run("--frames 2 --uncapped");
    EXPECT_NE(missingPackage.status, 0);
    EXPECT_NE(missingPackage.log.find("package content not found"), std::string::npos) << missingPackage.log;

    std::filesystem::create_directories(data.path() / "StreamingAssets/lua");
    pack();
    Outcome missingEntry = run("--frames 20 --uncapped");
    EXPECT_NE(missingEntry.status, 0);
    EXPECT_NE(missingEntry.log.find("cannot open framework/luaMain.lua"), std::string::npos) << missingEntry.log;
}

TEST_F(RunCommand, AnInteractiveTerminalShowsTheStatusAndProgressBar) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
    game("luaMain = {}");
    std::string screen = data.str() + "/screen.txt";
    // script(1) runs the host on a pseudo-terminal and saves what the terminal showed.
    std::string command = "script -qec '" + std::string(TIDEWELL_BINARY) + " run --data " + data.str() + " --persistent " +
                          persistent.str() + " --frames 10 --fixed-dt 0.05 --uncapped' " + screen + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(screen);
    std::string text((std::istreambuf_iterator<char>(in)), {});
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
    EXPECT_NE(std::find(lines.begin(), lines.end(), "res/a b.txt|900150983cd24fb0d6963f7d28e17f72|3"), lines.end());
    bool runtime = false, version = false;
    for (const auto& l : lines) {
        runtime = runtime || l.rfind("lua/tidewell/runtime.lua|", 0) == 0;
        version = version || l.rfind("version.txt|", 0) == 0;
        EXPECT_EQ(l.find('\\'), std::string::npos);
    }
    EXPECT_TRUE(runtime);
    EXPECT_TRUE(version);
    std::ifstream v(data.path() / "StreamingAssets/version.txt");
    std::string text((std::istreambuf_iterator<char>(v)), {});
    EXPECT_EQ(text, "1.0.0.1");
    std::string bad = std::string(TIDEWELL_BINARY) + " pack " + data.str() + "/StreamingAssets --version 1.0 2>/dev/null";
    EXPECT_NE(std::system(bad.c_str()), 0);
}

TEST_F(RunCommand, UpdatesFromTheServerAndRecordsNativeCalls) {
    game("luaMain = {} function luaMain:start() print('rules say ' .. require('game.rules')) end");
    data.write("StreamingAssets/lua/game/rules.lua", "return 'old'");
    pack();
    tw::test::HttpTestServer server;
    std::string rules = "return 'new'";
    server.set("/update_control.txt", {200, "1.0.0.2\n\n" + server.url("/res") + "\n\n"});
    server.set("/res/files.txt", {200, "lua/game/rules.lua|" + md5(rules) + "|" + std::to_string(rules.size()) + "\n"});
    server.set("/res/lua/game/rules.lua", {200, rules});
    std::string nativeLog = data.str() + "/native.jsonl";
    Outcome out = run("--frames 60 --fixed-dt 0.05 --update-url " + server.url("/update_control.txt") + " --native-log " + nativeLog);
    EXPECT_EQ(out.status, 0) << out.log;
    EXPECT_NE(out.log.find("[info] rules say new"), std::string::npos) << out.log;
    std::ifstream in(nativeLog);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, R"({"arg":"200","class":"com.example.tidewell.HostActivity","method":"umCustomEvent"})");
}

}  // namespace
