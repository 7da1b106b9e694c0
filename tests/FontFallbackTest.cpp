// Fonts a label does not name: characters its font lacks drawn from the package's other fonts and
// the platform's, system fonts by family name, and a glyph atlas that grows and evicts.
#include <gtest/gtest.h>

#include <set>

#include "platform/text/TextGenerator.h"
#include "platform/uikit/Graphic.h"
#include "platform/engine/Engine.h"
#include "platform/engine/SceneObject.h"
#include "platform/uikit/UiRect.h"
#include "support/RenderFixture.h"
#include "support/TempDir.h"

namespace tw {
namespace {

// Lays out text whose characters the chosen font may lack and checks where the glyphs came from,
// by asking for the face or by comparing pixels in the glyph atlas. pixelsOf follows a character's
// texture coordinates back to its pixels, so glyphs can be compared wherever they lie in the
// atlas. Generating more text can grow the atlas or evict glyphs, so pixels are read right after
// the generation they belong to. The last two tests compare rendered frames instead.
const char* const latinOnly = FontLibrary::SystemDefault;  // DejaVu Sans: no CJK, no Devanagari
const char* const freeSerif = "/usr/share/fonts/truetype/freefont/FreeSerif.ttf";

// Encodes one code point in one to three bytes, so c must not exceed U+FFFF. For example, U+4E2D
// gives E4 B8 AD.
std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) s += static_cast<char>(c);
    else if (c < 0x800) s += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    else s += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    return s;
}

// The atlas pixels under character c's quad.
std::vector<std::uint8_t> pixelsOf(const GlyphAtlas& atlas, const TextGeneration& g, int c) {
    // Each character owns four vertices, and the first and third are opposite corners. Character 3
    // uses vertices 12 and 14.
    const UiVertex& lo = g.vertices[static_cast<std::size_t>(c) * 4];
    const UiVertex& hi = g.vertices[static_cast<std::size_t>(c) * 4 + 2];
    // The atlas is square, so its width serves for both axes.
    const int size = atlas.image().width;
    // Rounding matters: a product just below a whole number would lose a pixel if it were cut off.
    int x0 = static_cast<int>(std::lround(lo.uv.x * static_cast<float>(size))), x1 = static_cast<int>(std::lround(hi.uv.x * static_cast<float>(size)));
    // Texture v runs upwards while image rows run downwards, so the upper corner gives the first
    // row. With a size of 128, v from 0.5 to 0.75 covers rows 32 to 64.
    int y0 = static_cast<int>(std::lround((1 - hi.uv.y) * static_cast<float>(size))), y1 = static_cast<int>(std::lround((1 - lo.uv.y) * static_cast<float>(size)));
    // Width and height lead the result, so a 2x6 and a 3x4 glyph with the same bytes still differ.
    // Each must fit in one byte.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(x1 - x0), static_cast<std::uint8_t>(y1 - y0)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(atlas.image().bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)]);
    return out;
}

TEST(FontFallback, CharactersTheFontLacksAreDrawnFromTheNextFontThatHasThem) {
    const std::string text = "中文字한あ";
    for (bool system : {true, false}) {
        FontLibrary fonts(FontLibrary::Options{{latinOnly}, {}, system});
        TextGenerationSettings s;
        s.fontSize = 24;
        TextGeneration g = TextGenerator(fonts).generate(text, {{0, 0}, {400, 60}}, s);
        std::set<std::vector<std::uint8_t>> shapes;
        // The index counts characters, not bytes: the five characters take 15 bytes of UTF-8.
        for (int c = 0; c < 5; ++c) {
            ASSERT_TRUE(g.drawn[static_cast<std::size_t>(c)]) << c;
            shapes.insert(pixelsOf(fonts.atlas(), g, c));
        }
        // With the platform's fonts every character has its own glyph; without, all are the
        // Latin font's one missing-glyph box.
        EXPECT_EQ(shapes.size(), system ? 5u : 1u) << system;
    }
}

TEST(FontFallback, ThePackagesFontsComeBeforeThePlatformsAndNoFontMeansTheChosenOne) {
    struct Case { std::vector<std::string> package; bool system; char32_t c; std::string face; };
    const Case cases[] = {
        {{freeSerif}, true, U'क', freeSerif},            // Devanagari, which DejaVu Sans lacks
        {{}, false, U'क', latinOnly},                    // no fallback: the chosen font's box
        {{freeSerif}, true, U'A', latinOnly},            // the chosen font has it
        {{"/no/such/font.ttf", freeSerif}, true, U'क', freeSerif},  // a package font that fails is passed over
        {{}, true, U'中', "NotoSansCJK"},
        {{}, true, 0x10FFFD, latinOnly},                 // no font has it
    };
    for (const auto& c : cases) {
        // The options are given at construction, so each row needs a library of its own.
        FontLibrary fonts(FontLibrary::Options{{latinOnly}, c.package, c.system});
        FontFace& face = fonts.faceFor(fonts.font(), c.c);
        EXPECT_NE(face.path().find(c.face), std::string::npos) << face.path() << " for U+" << std::hex << static_cast<int>(c.c);
    }
}

TEST(FontFallback, ASystemFontIsNamedByItsFamily) {
    FontLibrary fonts;
    EXPECT_NE(fonts.font("Noto Sans CJK SC").path().find("NotoSansCJK"), std::string::npos);
    EXPECT_TRUE(fonts.font("Noto Sans CJK SC").has(U'中'));
    // Family names match whatever their case, and both spellings give the same face object rather
    // than a second copy.
    EXPECT_EQ(&fonts.font("DejaVu Sans"), &fonts.font("dejavu sans"));
    try {
        // Asking for a font by name throws when there is none, unlike faceFor, which falls back to
        // the chosen font.
        fonts.font("No Such Family Anywhere");
        ADD_FAILURE() << "no error";
    } catch (const FontError& e) {
        EXPECT_STREQ(e.what(), "cannot load font No Such Family Anywhere: no such file and no installed font of that family");
    }
}

TEST(FontFallback, ALabelOfFiveThousandDistinctIdeographsDrawsThemAll) {
    FontLibrary fonts;
    std::string text;
    for (char32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) text += utf8(c);
    TextGenerationSettings s;
    s.fontSize = 16;
    // At a full em each, 100 ideographs fit on a line, which makes 50 lines. Overflow keeps lines
    // below the edge of the box from being dropped.
    s.verticalOverflow = VerticalWrapMode::Overflow;
    TextGeneration g = TextGenerator(fonts).generate(text, {{0, 0}, {1600, 800}}, s);
    ASSERT_EQ(g.characterCountVisible, 5000);
    std::set<std::pair<float, float>> places;
    for (int c = 0; c < 5000; ++c) {
        ASSERT_TRUE(g.drawn[static_cast<std::size_t>(c)]) << c;
        // Texture coordinates are fractions of the atlas size: pixel 512 is 0.5 in an atlas of
        // 1024 but 0.25 in one of 2048. If the atlas grows during the generation, glyphs placed
        // earlier need their coordinates brought up to date.
        places.insert({g.vertices[static_cast<std::size_t>(c) * 4].uv.x, g.vertices[static_cast<std::size_t>(c) * 4].uv.y});
    }
    EXPECT_EQ(places.size(), 5000u);  // every glyph has a place of its own in the atlas as it stands
    // Cells of 16x16 for 5000 glyphs come to 1.28 million pixels, more than the 1.05 million of a
    // 1024x1024 atlas.
    EXPECT_GT(fonts.atlas().image().width, 1024);
    EXPECT_LE(fonts.atlas().image().width, 4096);
    EXPECT_EQ(fonts.atlas().evictions(), 0u);
}

TEST(FontFallback, AFullAtlasEvictsTheLeastRecentlyUsedGlyphsAndKeepsTheRestIntact) {
    // The last option caps the atlas at 128 pixels a side, small enough for a few labels to fill
    // it.
    FontLibrary fonts(FontLibrary::Options{{latinOnly}, {}, true, 64, 128});
    TextGenerator gen(fonts);
    TextGenerationSettings s;
    s.fontSize = 18;
    const UiRectArea box{{0, 0}, {2000, 40}};
    auto labelText = [](int k) {
        std::string t;
        // Labels share no character: label 0 covers U+4E00 to U+4E0B and label 1 starts at U+4E0C.
        // Each new label therefore needs twelve new glyphs.
        for (int i = 0; i < 12; ++i) t += utf8(static_cast<char32_t>(0x4E00 + k * 12 + i));
        return t;
    };
    TextGeneration first = gen.generate(labelText(0), box, s);
    std::vector<std::vector<std::uint8_t>> shapes;
    // Copied now, because the labels generated next will push these glyphs out.
    for (int c = 0; c < 12; ++c) shapes.push_back(pixelsOf(fonts.atlas(), first, c));
    TextGeneration latest;
    // The 144 glyphs at 18 pixels need roughly 46,000 pixels, and the atlas has 16,384. Only the
    // newest generation is kept, since the coordinates of earlier ones may no longer point at
    // their glyphs.
    for (int k = 0; k < 12; ++k) latest = gen.generate(labelText(k), box, s);  // far more than 128x128 holds
    EXPECT_GT(fonts.atlas().evictions(), 0u);
    EXPECT_EQ(fonts.atlas().image().width, 128);
    std::vector<std::vector<std::uint8_t>> latestShapes;
    for (int c = 0; c < 12; ++c) {
        EXPECT_TRUE(latest.drawn[static_cast<std::size_t>(c)]);
        // These are also copied before label 0 is generated again, which needs room and may move
        // them.
        latestShapes.push_back(pixelsOf(fonts.atlas(), latest, c));
    }
    TextGeneration again = gen.generate(labelText(0), box, s);  // rasterised afresh, the same glyphs
    for (int c = 0; c < 12; ++c) EXPECT_EQ(pixelsOf(fonts.atlas(), again, c), shapes[static_cast<std::size_t>(c)]) << c;
    // Glyphs kept or moved by the compaction still show their own pixels.
    TextGeneration latestAgain = gen.generate(labelText(11), box, s);
    for (int c = 0; c < 12; ++c) EXPECT_EQ(pixelsOf(fonts.atlas(), latestAgain, c), latestShapes[static_cast<std::size_t>(c)]) << c;
}

TEST(FontFallback, APackagesFontsFolderGivesItsDefaultFontItsFallbacksAndRelativeNames) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "StreamingAssets/fonts");
    std::filesystem::copy_file(freeSerif, dir.path() / "StreamingAssets/fonts/default.ttf");
    std::filesystem::copy_file(latinOnly, dir.path() / "StreamingAssets/fonts/latin.ttf");
    Engine engine;
    // Set before the library is built from the engine, which is how it learns where the package's
    // fonts are.
    engine.application.dataPath = dir.str();
    FontLibrary fonts(engine);
    EXPECT_NE(fonts.font().path().find("StreamingAssets/fonts/default.ttf"), std::string::npos);
    EXPECT_NE(fonts.font("fonts/latin.ttf").path().find("StreamingAssets/fonts/latin.ttf"), std::string::npos);
    // A character the chosen package font lacks comes from the package's other font first.
    FontFace& latin = fonts.font("fonts/latin.ttf");
    // The package's default font also serves as a fallback for its other fonts.
    EXPECT_EQ(fonts.faceFor(latin, U'क').path(), fonts.font().path());
    // Both files of the folder count, the default one included.
    EXPECT_EQ(fonts.packageFonts().size(), 2u);
}

TEST(FontFallback, TheEllipsisEndsTheLastLineShown) {
    FontLibrary fonts;
    TextGenerator gen(fonts);
    TextGenerationSettings s;
    s.fontSize = 20;
    s.ellipsis = true;
    const std::string text = "one two three four five six seven eight";
    struct Case { UiRectArea rect; bool cut; };
    const UiRectArea oneLine{{0, 0}, {90, 26}}, all{{0, 0}, {90, 400}};
    // At a size of 20, a height of 26 shows one line and a height of 400 shows them all, so only
    // the first case has anything to cut.
    for (auto [rect, cut] : {Case{oneLine, true}, Case{all, false}}) {
        TextGeneration g = gen.generate(text, rect, s);
        // This holds for the one-line box too: lines also lists those that did not fit.
        ASSERT_GT(g.lines.size(), 1u);
        TextGenerationSettings plain = s;
        // The same text without an ellipsis is the yardstick. The counts of characters and
        // vertices must agree, so the ellipsis has to replace existing quads instead of adding new
        // ones.
        plain.ellipsis = false;
        TextGeneration without = gen.generate(text, rect, plain);
        EXPECT_EQ(g.characterCountVisible, without.characterCountVisible);
        ASSERT_EQ(g.vertices.size(), without.vertices.size());
        float right = 0;
        int changed = 0;
        for (std::size_t v = 0; v < g.vertices.size(); ++v) {
            right = std::max(right, g.vertices[v].position.x);
            // Positions are compared and texture coordinates are not, since those may change with
            // the atlas even when the layout does not.
            changed += !(g.vertices[v].position == without.vertices[v].position);
        }
        EXPECT_LE(right, 90.5f);
        EXPECT_EQ(changed > 0, cut);
        if (!cut) continue;
        // The last visible character on the line draws the ellipsis: its glyph is the atlas's "…".
        int last = g.characterCountVisible - 1;
        while (last >= 0 && !g.drawn[static_cast<std::size_t>(last)]) --last;
        ASSERT_GE(last, 0);
        EXPECT_EQ(pixelsOf(fonts.atlas(), g, last), pixelsOf(fonts.atlas(), gen.generate("…", all, plain), 0));
    }
}

TEST(FontFallback, PreferredSizesAreMeasuredWithTheLabelsFonts) {
    Engine engine;
    SceneObject& label = engine.createObject("Label");
    // The width of 100 decides where the preferred height below wraps.
    label.addComponent<UiRect>().setSizeDelta({100, 50});
    auto& text = label.addComponent<Text>();
    text.fontSize = 20;
    text.text = "中文中文";
    float cjk = text.preferredWidth();
    text.text = "iiii";
    float latin = text.preferredWidth();
    EXPECT_NEAR(cjk, 80, 1);  // ideographs are a full em wide
    EXPECT_LT(latin, 40);
    // Ten ideographs at 20 are 200 wide, so a width of 100 breaks them into two lines of five.
    text.text = "中文中文中文中文中文";
    float twoLines = text.preferredHeight();
    text.text = "中文";
    // The second height is measured after the text changed on the same label, so a measurement
    // kept from the longer text would fail here.
    EXPECT_NEAR(twoLines, 2 * text.preferredHeight(), 1);
}

TEST(FontFallbackRender, ALatinOnlyFontShowsChineseInTheFrame) {
    test::RenderFixture f(160, 48);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& text = f.element("Label", canvas, 4, 4, 152, 40).addComponent<Text>();
    text.text = "中文A";
    text.font = latinOnly;
    text.fontSize = 32;
    PixelImage frame = f.frame();
    const UiMesh& mesh = text.mesh();
    // Three characters with four vertices each, so the quads can be walked in steps of four.
    ASSERT_EQ(mesh.vertices.size(), 3u * 4);
    // The lit pixels inside each glyph's quad, as a pattern relative to the quad: distinct characters,
    // distinct patterns.
    std::set<std::vector<bool>> patterns;
    for (std::size_t q = 0; q < mesh.vertices.size(); q += 4) {
        // Corners 0 and 2 are opposite, as in pixelsOf. Their positions are used directly as
        // pixels of the frame.
        Vec2 lo = mesh.vertices[q].position, hi = mesh.vertices[q + 2].position;
        std::vector<bool> pattern;
        int lit = 0;
        for (int y = static_cast<int>(lo.y); y < static_cast<int>(hi.y); ++y)
            for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x) {
                bool on = test::RenderFixture::at(frame, x, y).r > 128;
                lit += on;
                pattern.push_back(on);
            }
        // Without a minimum of lit pixels, blank quads of different sizes would count as distinct
        // patterns.
        EXPECT_GT(lit, 30) << q / 4;
        patterns.insert(pattern);
    }
    EXPECT_EQ(patterns.size(), 3u);
}

TEST(FontFallbackRender, ALabelDrawnBeforeTheAtlasGrewStillShowsItsGlyphs) {
    test::RenderFixture f(96, 48);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& first = f.element("First", canvas, 4, 4, 88, 40).addComponent<Text>();
    first.text = "Hi中";
    first.fontSize = 28;
    PixelImage before = f.frame();
    // The labels draw through the engine's own FontLibrary, so its atlas is the one to watch.
    const int atlasBefore = f.engine.service<FontLibrary>().atlas().image().width;
    // A second label, off the frame, with more glyphs than the atlas holds at its first size.
    auto& second = f.element("Second", canvas, 200, 0, 1800, 1000).addComponent<Text>();
    second.verticalOverflow = VerticalWrapMode::Overflow;
    second.fontSize = 16;
    // The first label is left untouched, so nothing but the growth of the atlas can call for new
    // texture coordinates in it.
    for (char32_t c = 0x4E00; c < 0x4E00 + 5000; ++c) second.text += utf8(c);
    PixelImage after = f.frame();
    // If the atlas had not grown, the comparison below would prove nothing.
    ASSERT_GT(f.engine.service<FontLibrary>().atlas().image().width, atlasBefore);
    int differing = 0, lit = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 96; ++x) {
            Rgba8 a = test::RenderFixture::at(before, x, y), b = test::RenderFixture::at(after, x, y);
            lit += a.r > 128;
            // Differences of up to 8 levels are allowed, so slight changes in sampling do not
            // count.
            differing += std::abs(static_cast<int>(a.r) - static_cast<int>(b.r)) > 8;
        }
    // Two blank frames would also be equal, so the first label must have been visible at all.
    EXPECT_GT(lit, 50);
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace tw
