// The desktop window: a run in a window on a virtual X display, and real input through it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gpu/WindowView.h"
#include "support/HostBinary.h"
#include "support/TempDir.h"

namespace tw {
namespace {

TEST(WindowRun, TheDemoRunsInAWindowOnAVirtualDisplay) {
    ASSERT_EQ(std::system("command -v xvfb-run >/dev/null 2>&1"), 0) << "the window test needs xvfb-run (package xvfb)";
    test::TempDir dir;
    std::string log = dir.str() + "/run.log";
    // The window's libraries keep a few allocations until exit; lsan-mesa.supp names them.
    std::string command = "env LSAN_OPTIONS=suppressions=" TIDEWELL_SOURCE_DIR "/tests/lsan-mesa.supp timeout 60 xvfb-run -a -s '-screen 0 640x480x24' " + tw::test::hostCommand() +
                          " run --frames 20 --uncapped --screen 320x240 --persistent " + dir.str() + " --log " + log + " >" + dir.str() + "/out.txt 2>&1";
    int raw = std::system(command.c_str());
    auto read = [](const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text;
    };
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << read(dir.str() + "/out.txt").str();
    auto text = read(log);
    EXPECT_NE(text.str().find("window of 320x240 open"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("rendering failed"), std::string::npos) << text.str();
}

TEST(WindowRun, AClickAtTheDemosButtonReachesTheButton) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the click test needs xvfb-run and xdotool (packages xvfb, xdotool)";
    test::TempDir dir;
    std::string log = dir.str() + "/run.log";
    // The demo's button lies at 35..155 x 68..100 pixels from the window's top-left corner at 640x360.
    // The script waits (bounded) for the game's start, clicks, waits for the button's log line and
    // ends the run with SIGINT. A host that draws slowly (an emulated one) may miss a click before its
    // first frames are up, so the script clicks again, a bounded number of times, until the line comes.
    // Its first argument is the command that starts the host, split by the shell.
    dir.write("click.sh", "#!/bin/sh\n"
                          "$1 run --frames 3000 --screen 640x360 --persistent \"$2\" --log \"$3\" &\n"
                          "pid=$!\n"
                          "i=0; while [ $i -lt 100 ] && ! grep -q 'demo: start' \"$3\" 2>/dev/null; do sleep 0.1; i=$((i+1)); done\n"
                          "sleep 1\n"
                          "id=$(xdotool search --onlyvisible --name tidewell | head -n 1)\n"
                          "n=0; while [ $n -lt 10 ] && ! grep -q 'button pressed' \"$3\"; do\n"
                          "  xdotool mousemove --window \"$id\" 95 84 mousedown 1\n"
                          "  sleep 0.3\n"
                          "  xdotool mouseup 1\n"
                          "  i=0; while [ $i -lt 20 ] && ! grep -q 'button pressed' \"$3\"; do sleep 0.1; i=$((i+1)); done\n"
                          "  n=$((n+1))\n"
                          "done\n"
                          "kill -INT $pid\n"
                          "wait $pid\n");
    std::string command = "env LSAN_OPTIONS=suppressions=" TIDEWELL_SOURCE_DIR "/tests/lsan-mesa.supp timeout 60 xvfb-run -a -s '-screen 0 800x600x24' sh " +
                          dir.str() + "/click.sh '" + tw::test::hostCommand() + "' " + dir.str() + "/p " + log + " >" + dir.str() +
                          "/out.txt 2>&1";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("demo: button pressed (1)"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("audio: play click"), std::string::npos) << text.str();
}

// The input game (examples/inputgame) played through the X server as a user would: a click focuses
// the login field, text typed fast (several keys a frame) arrives whole, Return ends the edit, a
// wheel step over the list scrolls it, Escape (the back key) is down for one frame and opens the quit
// dialog, and a click on its Quit button ends the run. Every wait is bounded.
TEST(WindowRun, KeysTextTheWheelAndClicksReachTheGame) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the input test needs xvfb-run and xdotool (packages xvfb, xdotool)";
    // xdotool's keys and clicks land at fixed moments of the window's life; behind a CPU emulator the
    // game reaches each step far later than they do. The input path itself runs under the emulator
    // through the injection tests (InputTest).
    if (std::string(TIDEWELL_EMULATOR).size() > 0) GTEST_SKIP() << "timed window input is not run behind an emulator";
    test::TempDir dir;
    std::string log = dir.str() + "/run.log";
    // Window coordinates from the top-left corner of the 640x360 window: the field at 20..320 x
    // 70..110, the list at 360..620 x 80..340, the dialog's Quit button at 195..305 x 195..235.
    dir.write("play.sh", "#!/bin/sh\n"
                         "\"$1\" run --dev \"$2\" --frames 3000 --screen 640x360 --persistent \"$3\" --log \"$4\" &\n"
                         "pid=$!\n"
                         "until_logged() { i=0; while [ $i -lt 100 ] && ! grep -q \"$1\" \"$2\" 2>/dev/null; do sleep 0.1; i=$((i+1)); done; }\n"
                         "until_logged 'inputgame: start' \"$4\"\n"
                         "sleep 0.5\n"
                         "id=$(xdotool search --onlyvisible --name tidewell | head -n 1)\n"
                         "xdotool mousemove --window \"$id\" 170 90 click 1\n"
                         "sleep 0.3\n"
                         "xdotool type --delay 0 'the quick brown fox 42'\n"
                         "xdotool key Return\n"
                         "until_logged 'inputgame: login' \"$4\"\n"
                         "xdotool mousemove --window \"$id\" 490 210 click 5\n"
                         "until_logged 'inputgame: list at 0.9' \"$4\"\n"
                         "xdotool key Escape\n"
                         "until_logged 'back key up' \"$4\"\n"
                         "sleep 0.3\n"
                         "xdotool mousemove --window \"$id\" 250 215 click 1\n"
                         "i=0; while [ $i -lt 50 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i+1)); done\n"
                         "kill -INT $pid 2>/dev/null\n"
                         "wait $pid\n");
    std::string command = "env LSAN_OPTIONS=suppressions=" TIDEWELL_SOURCE_DIR "/tests/lsan-mesa.supp timeout 90 xvfb-run -a -s '-screen 0 800x600x24' sh " +
                          dir.str() + "/play.sh " + std::string(TIDEWELL_BINARY) + " " TIDEWELL_SOURCE_DIR "/examples/inputgame " + dir.str() +
                          "/p " + log + " >" + dir.str() + "/out.txt 2>&1";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    auto count = [&](const std::string& needle) {
        int n = 0;
        for (auto at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
        return n;
    };
    EXPECT_NE(s.find("inputgame: login: the quick brown fox 42\n"), std::string::npos) << s;
    EXPECT_NE(s.find("inputgame: wheel -1 over the list: true"), std::string::npos) << s;
    EXPECT_NE(s.find("inputgame: list at 0.9"), std::string::npos) << s;
    EXPECT_EQ(count("inputgame: back key down at frame"), 1) << s;
    EXPECT_EQ(count("inputgame: back key up at frame"), 1) << s;
    EXPECT_NE(s.find("inputgame: quit chosen"), std::string::npos) << s;
}

}  // namespace
}  // namespace tw
