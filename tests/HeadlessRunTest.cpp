// `tidewell run --headless --frames-out` of the demo: the saved frames show the start-up screen.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/graphics/PixelImage.h"
#include "support/HostBinary.h"
#include "support/TempDir.h"

namespace tw {
namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int run(const std::string& arguments) {
    int raw = std::system((tw::test::hostCommand() + " run " + arguments + " 2>/dev/null >/dev/null").c_str());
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
    // The first frame is the start-up screen: its progress bar (512 x 12 pixels here, a grey track
    // with no fill yet) and status label over the background.
    Counts first = count("frame-000001.png");
    EXPECT_GT(first.lit, 0u);
    EXPECT_LT(first.lit, 512u * 10) << "the bar shows its value, not a full white bar";
    EXPECT_GT(first.dark, 640u * 300);
    PixelImage startup = decodePng(readBytes(out.path() / "frames/frame-000001.png"), "frame-000001.png");
    Rgba8 track = startup.at(320, startup.height - 1 - 36);
    EXPECT_TRUE(track.r > 40 && track.r < 100 && track.g > 40 && track.g < 100) << int(track.r) << " " << int(track.g);
    // Later frames show the game's screen: still drawn, not blank.
    Counts later = count("frame-000011.png");
    EXPECT_GT(later.lit, 0u);
    // The game's screen: its panel on the left (20..300 x 20..340 pixels here), the sky box on the
    // right and the textured cube in front of it.
    PixelImage game = decodePng(readBytes(out.path() / "frames/frame-000011.png"), "frame-000011.png");
    auto at = [&](int x, int yFromBottom) { return game.at(x, game.height - 1 - yFromBottom); };
    for (auto [x, y] : {std::pair{24, 24}, {290, 330}, {150, 200}}) {
        SCOPED_TRACE("panel " + std::to_string(x) + ", " + std::to_string(y));
        Rgba8 p = at(x, y);
        EXPECT_LT(p.r, 80);
        EXPECT_LT(p.g, 80);
        EXPECT_GT(p.b, p.r);
    }
    // The start-up screen's last status text ("Finished Hotupdate", centred at y 54 here) is gone:
    // right of the panel there is only sky.
    std::size_t statusText = 0;
    for (int y = 44; y < 64; ++y)
        for (int x = 305; x < 380; ++x) {
            Rgba8 p = at(x, y);
            if (p.r > 200 && p.g > 200 && p.b > 200) ++statusText;
        }
    EXPECT_EQ(statusText, 0u) << "the start-up canvas is still drawn under the game";
    Rgba8 sky = at(620, 340);
    EXPECT_GT(sky.b, 180);
    EXPECT_GT(sky.b, sky.r + 60);
    std::size_t cube = 0;
    for (int y = 120; y < 240; ++y)
        for (int x = 400; x < 520; ++x) {
            Rgba8 p = at(x, y);
            if (p.r > p.b + 40 || (p.r > 60 && p.b > 60 && p.g < p.r - 30)) ++cube;  // orange or purple, not sky
        }
    EXPECT_GT(cube, 120u * 120u / 3);
}

// The demo's burst and sparkles draw from the engine's random generator: seeded, two runs with the
// same frame times draw the same frames. The runs start the game from its source folder: a packaged
// start extracts and checks for updates on other threads, so the frame the game starts in would
// depend on the machine's load.
TEST(HeadlessRun, ASeededRunDrawsTheSameFramesAgain) {
    test::TempDir out, persistent;
    const std::string source = TIDEWELL_SOURCE_DIR "/examples/demo/StreamingAssets";
    for (const char* name : {"a", "b"})
        ASSERT_EQ(run("--dev " + source + " --headless --frames 12 --fixed-dt 0.05 --uncapped --seed 7 --screen 320x180 --frames-out " +
                      out.str() + "/" + name + " --frames-out-every 11 --persistent " + persistent.str() + "/" + name),
                  0);
    EXPECT_EQ(readBytes(out.path() / "a/frame-000012.png"), readBytes(out.path() / "b/frame-000012.png"));
    EXPECT_FALSE(readBytes(out.path() / "a/frame-000012.png").empty());
}

TEST(HeadlessRun, FramesOutNeedsHeadlessAndAScreenSizeIsChecked) {
    test::TempDir out, persistent;
    EXPECT_NE(run("--frames 1 --frames-out " + out.str() + " --persistent " + persistent.str()), 0);
    EXPECT_NE(run("--headless --frames 1 --screen 0x5 --persistent " + persistent.str()), 0);
    EXPECT_NE(run("--headless --frames 1 --screen wide --persistent " + persistent.str()), 0);
}

}  // namespace
}  // namespace tw
