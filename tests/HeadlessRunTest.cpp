// `tidewell run --headless --frames-out` of the demo: the saved frames show the start-up screen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/render/PixelImage.h"
#include "support/TempDir.h"

namespace tw {
namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& arguments) {
    int raw = std::system((std::string(TIDEWELL_BINARY) + " run " + arguments + " 2>/dev/null >/dev/null").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(HeadlessRun, TheDemoWritesFramesOfItsStartupScreen) {
    test::TempDir out, persistent;
    ASSERT_EQ(run("--headless --frames 12 --fixed-dt 0.05 --uncapped --screen 640x360 --frames-out " + out.str() +
                  "/frames --frames-out-every 5 --persistent " + persistent.str()),
              0);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path() / "frames")) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"frame-000001.png", "frame-000006.png", "frame-000011.png"}));
    struct Counts { std::size_t lit = 0, dark = 0; };
    auto count = [&](const std::string& name) {
        PixelImage frame = decodePng(readBytes(out.path() / "frames" / name), name);
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 360);
        Counts c;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x) {
                Rgba8 p = frame.at(x, y);
                if (p.r > 200 && p.g > 200 && p.b > 200) ++c.lit;
                if (p.r < 30 && p.g < 30 && p.b < 30) ++c.dark;
            }
        return c;
    };
    // The first frame is the start-up screen: its progress bar (512 x 12 pixels here) and status
    // label over the background.
    Counts first = count("frame-000001.png");
    EXPECT_GT(first.lit, 512u * 10);
    EXPECT_GT(first.dark, 640u * 300);
    // Later frames show the game's screen: still drawn, not blank.
    Counts later = count("frame-000011.png");
    EXPECT_GT(later.lit, 0u);
    EXPECT_GT(later.dark, 0u);
}

TEST(HeadlessRun, FramesOutNeedsHeadlessAndAScreenSizeIsChecked) {
    test::TempDir out, persistent;
    EXPECT_NE(run("--frames 1 --frames-out " + out.str() + " --persistent " + persistent.str()), 0);
    EXPECT_NE(run("--headless --frames 1 --screen 0x5 --persistent " + persistent.str()), 0);
    EXPECT_NE(run("--headless --frames 1 --screen wide --persistent " + persistent.str()), 0);
}

}  // namespace
}  // namespace tw
