// The desktop window: mouse input as touch 0, and a run in a window on a virtual X display.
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

TEST(MouseTouchTest, ThePressMoveReleaseBecomeOneTouchsPhases) {
    using P = Touch::Phase;
    MouseTouch mouse;
    EXPECT_TRUE(mouse.frame().empty());
    mouse.press(10, 20);
    struct Step { const char* what; P phase; float x, y; };
    auto expect = [&](const Step& s) {
        SCOPED_TRACE(s.what);
        auto touches = mouse.frame();
        ASSERT_EQ(touches.size(), 1u);
        EXPECT_EQ(touches[0].fingerId, 0);
        EXPECT_EQ(touches[0].phase, s.phase);
        EXPECT_EQ(touches[0].x, s.x);
        EXPECT_EQ(touches[0].y, s.y);
    };
    expect({"pressed", P::Began, 10, 20});
    expect({"held still", P::Stationary, 10, 20});
    mouse.move(15, 25);
    expect({"dragged", P::Moved, 15, 25});
    expect({"held after the drag", P::Stationary, 15, 25});
    mouse.release(16, 26);
    expect({"released", P::Ended, 16, 26});
    EXPECT_TRUE(mouse.frame().empty());
    mouse.move(40, 40);  // moving without a press reports nothing
    EXPECT_TRUE(mouse.frame().empty());
}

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
}

}  // namespace
}  // namespace tw
