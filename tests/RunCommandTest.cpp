// `tidewell run` as a user runs it: a fixture game in a temporary data directory.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/TempDir.h"

namespace {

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

}  // namespace
