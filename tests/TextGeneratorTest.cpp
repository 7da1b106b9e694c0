// The text generator's contract, glyph atlas reuse, fonts that fail to load, and text drawn inside
// its glyph quads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/text/TextGenerator.h"
#include "platform/uikit/Graphic.h"
#include "support/RenderFixture.h"

namespace tw {
namespace {

// Runs the text generator on fixed strings and rectangles and reads back its lines, quads, drawn
// flags and sizes, then renders text to check the pixels. Each character up to
// characterCountVisible has four vertices, from c * 4 onwards, even when it belongs to a tag or is
// a space, so a character's index leads straight to its quad. Vertex 0 is the lower left corner, 1
// the upper left and 2 the upper right, with y growing upwards.
const UiRectArea wide{{0, 0}, {1000, 200}};

// One generator run together with the font library it used. Each instance has its own library, so
// glyphs from one run are not in the atlas of the next.
struct Generated {
    FontLibrary fonts;
    TextGeneration g;
    Generated(const std::string& text, UiRectArea rect, TextGenerationSettings s = {}) { g = TextGenerator(fonts).generate(text, rect, s); }
};

std::vector<int> lineStarts(const TextGeneration& g) {
    std::vector<int> out;
    for (const auto& l : g.lines) out.push_back(l.startCharIdx);
    return out;
}

// True when the four corners of character c coincide, the form that tags, spaces and line breaks
// take. The character must be below characterCountVisible, since there are no vertices past it.
bool zeroSize(const TextGeneration& g, int c) {
    for (int v = 1; v < 4; ++v)
        if (!(g.vertices[static_cast<std::size_t>(c * 4 + v)].position == g.vertices[static_cast<std::size_t>(c * 4)].position)) return false;
    return true;
}

TEST(TextGenerator, ContractTable) {
    TextGenerationSettings plain;
    plain.richText = false;
    TextGenerationSettings overflow;
    overflow.horizontalOverflow = HorizontalWrapMode::Overflow;
    const UiRectArea narrow{{0, 0}, {40, 200}};   // about five 14-pixel letters a line
    const UiRectArea short2{{0, 0}, {1000, 34}};  // two 14-pixel lines (17 pixels each)
    struct Case {
        std::string name, text;
        UiRectArea rect;
        TextGenerationSettings settings;
        std::vector<int> lines;
        int visible;
        std::vector<int> markup;  // characters with zero-size quads
    };
    // The lines column holds the index of each line's first character. In the row with "one two"
    // and "six" the break is character 7, so the second line starts at 8. A space where a line
    // wraps stays at the end of the line it closes. In the row of four single letters, 34 pixels
    // hold two lines of 17, so only 4 characters are visible though all four lines are listed.
    const Case cases[] = {
        {"plain", "abc", wide, {}, {0}, 3, {}},
        {"markup keeps its characters", "<b>hi</b>", wide, {}, {0}, 9, {0, 1, 2, 5, 6, 7, 8}},
        {"rich text off draws the tags", "<b>hi</b>", wide, plain, {0}, 9, {}},
        {"space and line break", "one two\nsix", wide, {}, {0, 8}, 11, {3, 7}},
        {"wrap at the last space", "aaa bbb ccc", narrow, {}, {0, 4, 8}, 11, {3, 7}},
        {"a long word breaks by characters", "abcdefghijkl", narrow, {}, {0, 4, 10}, 12, {}},
        {"overflow keeps one line", "aaa bbb ccc", narrow, overflow, {0}, 11, {3, 7}},
        {"lines below the rectangle are not visible", "a\nb\nc\nd", short2, {}, {0, 2, 4, 6}, 4, {1, 3}},
        {"multi-byte characters count once", "\xC3\xA9t\xC3\xA9", wide, {}, {0}, 3, {}},
        {"an unknown tag is text", "<u>x", wide, {}, {0}, 4, {}},
        {"an unclosed tag is text", "<b x", wide, {}, {0}, 4, {2}},
        {"a closing tag without its opening is text", "x</b>", wide, {}, {0}, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Generated run(c.text, c.rect, c.settings);
        const TextGeneration& g = run.g;
        ASSERT_EQ(g.vertices.size(), static_cast<std::size_t>(g.characterCountVisible) * 4);
        EXPECT_EQ(lineStarts(g), c.lines);
        EXPECT_EQ(g.characterCountVisible, c.visible);
        for (int m : c.markup) EXPECT_TRUE(zeroSize(g, m)) << "character " << m;
        for (int i = 0; i < g.characterCount; ++i) {
            // Characters cut off by the rectangle have no quad and are not drawn.
            bool shown = i < g.characterCountVisible && std::find(c.markup.begin(), c.markup.end(), i) == c.markup.end();
            EXPECT_EQ(g.drawn[static_cast<std::size_t>(i)], shown) << i;
        }
    }
}

TEST(TextGenerator, CharactersRunInOrderAndLinesStackDownwards) {
    Generated run("abc\ndef", wide);
    const auto& g = run.g;
    ASSERT_EQ(g.lines.size(), 2u);
    EXPECT_EQ(g.lines[0].topY, 200);
    EXPECT_GT(g.lines[0].height, 14);
    // A lower line has a smaller y: the first top is 200, the rectangle's height, and the next
    // lies one line height below.
    EXPECT_EQ(g.lines[1].topY, g.lines[0].topY - static_cast<float>(g.lines[0].height));
    // Characters are compared with their left neighbour on the same line; 3 is the line break and
    // 4 starts the second line, so both are left out.
    for (int c : {1, 2, 5, 6}) EXPECT_GT(g.vertices[static_cast<std::size_t>(c * 4)].position.x, g.vertices[static_cast<std::size_t>((c - 1) * 4)].position.x);
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 4; ++v) {
            float y = g.vertices[static_cast<std::size_t>(c * 4 + v)].position.y;
            EXPECT_LE(y, g.lines[0].topY);
            EXPECT_GE(y, g.lines[0].topY - static_cast<float>(g.lines[0].height));
        }
    }
}

TEST(TextGenerator, AMegabyteOfUnclosedTagsIsPlainTextCutOffByTheRectangle) {
    // Each "<" looks at most a tag's length ahead for its ">"; a scan to the end of the text for
    // each of them would take minutes here.
    const int count = 1 << 20;
    const std::string texts[] = {"<b>x</b>" + std::string(count, '<'), "<b>x</b>" + std::string(count / 2, '<') + std::string(count / 2, 'a')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 12));
        Generated run(text, wide);
        const TextGeneration& g = run.g;
        EXPECT_EQ(g.characterCount, 8 + count);
        ASSERT_GT(g.characterCountVisible, 8);
        EXPECT_LT(g.characterCountVisible, 10000);  // a few lines of the rectangle
        EXPECT_EQ(g.vertices.size(), static_cast<std::size_t>(g.characterCountVisible) * 4);
        // Character 3 is the x; the other seven belong to the two tags.
        for (int m : {0, 1, 2, 4, 5, 6, 7}) EXPECT_TRUE(zeroSize(g, m)) << m;
        // Steps from the x at 3 over the closing tag to 8, then goes one by one through the plain
        // characters.
        for (int c = 3; c < g.characterCountVisible; c += c == 3 ? 5 : 1) EXPECT_TRUE(g.drawn[static_cast<std::size_t>(c)]) << c;
    }
}

TEST(TextGenerator, ASizeOfOtherCharactersIsText) {
    // Four of the largest code points where the digits belong: read as no number, not as one.
    const std::string big = "\xF4\x8F\xBF\xBF";
    // The would-be tag takes 6 characters up to the equals sign, 4 large code points and the
    // closing bracket, so the x is character 11 of 12.
    Generated run("<size=" + big + big + big + big + ">x", wide);
    Generated plainX("x", wide);
    const TextGeneration& g = run.g;
    ASSERT_EQ(g.characterCount, 12);
    ASSERT_EQ(g.characterCountVisible, 12);
    for (int c : {0, 5, 10}) EXPECT_TRUE(g.drawn[static_cast<std::size_t>(c)]) << c;
    auto height = [](const TextGeneration& t, int c) {
        return t.vertices[static_cast<std::size_t>(c * 4 + 1)].position.y - t.vertices[static_cast<std::size_t>(c * 4)].position.y;
    };
    EXPECT_EQ(height(g, 11), height(plainX.g, 0));
}

TEST(TextGenerator, OneLineOfMarkupShowsAtMostTheLargestCountOfCharacters) {
    // A megabyte of tags without a glyph is one line that fits any rectangle: its characters are
    // cut off past the largest count, so its quads stay bounded.
    std::string text;
    for (int k = 0; k < 150000; ++k) text += "<b></b>";
    text += "x";
    Generated run(text, wide);
    const TextGeneration& g = run.g;
    EXPECT_EQ(g.characterCount, 150000 * 7 + 1);
    ASSERT_EQ(g.lines.size(), 1u);
    EXPECT_EQ(g.characterCountVisible, TextGenerator::maxVisibleCharacters);
    EXPECT_EQ(g.vertices.size(), static_cast<std::size_t>(TextGenerator::maxVisibleCharacters) * 4);
    // The x is the last character, far past the cut, so it is not drawn.
    EXPECT_FALSE(g.drawn.back());
}

TEST(TextGenerator, RichTextTagsStyleTheirCharacters) {
    TextGenerationSettings s;
    s.color = {0, 1, 0, 1};
    const std::string text = "<color=#FF000080>r</color>g<color=blue>b</color><size=40>S</size>S<i>I</i>I";
    Generated run(text, wide, s);
    const auto& g = run.g;
    // Gives the index of the character just after the first occurrence of a marker. The byte
    // offset can serve as the character index because the text is plain ASCII.
    auto at = [&](const std::string& after) { return static_cast<int>(text.find(after) + after.size()); };
    auto colorOf = [&](int c) { return g.vertices[static_cast<std::size_t>(c * 4)].color; };
    // Hex 80 is 128, hence the alpha of 128/255. After a closing tag the colour falls back to the
    // green of the settings.
    EXPECT_EQ(colorOf(at("#FF000080>")), (Color{1, 0, 0, 128.0f / 255.0f}));
    EXPECT_EQ(colorOf(at("r</color>")), (Color{0, 1, 0, 1}));
    EXPECT_EQ(colorOf(at("=blue>")), (Color{0, 0, 1, 1}));
    auto height = [&](int c) { return g.vertices[static_cast<std::size_t>(c * 4 + 1)].position.y - g.vertices[static_cast<std::size_t>(c * 4)].position.y; };
    auto shear = [&](int c) { return g.vertices[static_cast<std::size_t>(c * 4 + 1)].position.x - g.vertices[static_cast<std::size_t>(c * 4)].position.x; };
    int bigS = at("<size=40>"), smallS = at("</size>"), italicI = at("<i>"), plainI = at("</i>");
    EXPECT_GT(height(bigS), 2 * height(smallS));
    EXPECT_GT(shear(italicI), 1.0f);
    EXPECT_EQ(shear(plainI), 0.0f);
    Generated thin("l", wide), thick("<b>l</b>", wide);
    auto width = [](const TextGeneration& t, int c) { return t.vertices[static_cast<std::size_t>(c * 4 + 2)].position.x - t.vertices[static_cast<std::size_t>(c * 4)].position.x; };
    EXPECT_GT(width(thick.g, 3), width(thin.g, 0));
}

TEST(TextGenerator, AlignmentPlacesLinesInTheRectangle) {
    TextGenerationSettings s;
    s.alignment = TextAnchor::MiddleCenter;
    Generated run("ab", wide, s);
    const auto& g = run.g;
    // Vertex 7 is the last corner of the b, on its right edge. The middle of both glyphs should be
    // near 500, half the rectangle's width, with 3 pixels of slack for the space around them.
    float left = g.vertices[0].position.x, right = g.vertices[7].position.x;
    EXPECT_NEAR((left + right) / 2, 500, 3);
    EXPECT_NEAR(g.lines[0].topY - static_cast<float>(g.lines[0].height) / 2, 100, 1);
    s.alignment = TextAnchor::LowerRight;
    Generated low("ab", wide, s);
    EXPECT_NEAR(low.g.vertices[7].position.x, 1000, 3);
    EXPECT_EQ(low.g.lines[0].topY - static_cast<float>(low.g.lines[0].height), 0);
}

TEST(TextGenerator, BestFitPicksTheLargestSizeThatFits) {
    TextGenerationSettings s;
    s.resizeTextForBestFit = true;
    s.resizeTextMinSize = 8;
    s.resizeTextMaxSize = 60;
    const UiRectArea box{{0, 0}, {120, 60}};
    Generated run("the quick brown fox jumps over the lazy dog", box, s);
    const auto& g = run.g;
    EXPECT_LT(g.fontSizeUsed, 60);
    EXPECT_GT(g.fontSizeUsed, 8);
    EXPECT_EQ(g.characterCountVisible, g.characterCount);
    // The same text one size larger, with best fit off, must no longer fit, either by total line
    // height or by characters cut off. This shows that the next size up would not have done.
    Generated larger("the quick brown fox jumps over the lazy dog", box, [&] {
        TextGenerationSettings t = s;
        t.resizeTextForBestFit = false;
        t.fontSize = g.fontSizeUsed + 1;
        return t;
    }());
    float used = 0;
    for (const auto& l : larger.g.lines) used += static_cast<float>(l.height);
    EXPECT_TRUE(used > 60 || larger.g.characterCountVisible < larger.g.characterCount);
    // The short text would fit at more than 12, so here the maximum decides.
    s.resizeTextMaxSize = 12;
    Generated capped("hi", box, s);
    EXPECT_EQ(capped.g.fontSizeUsed, 12);
}

TEST(TextGenerator, AWarmAtlasRasterisesNoGlyph) {
    FontLibrary fonts;
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + i % 26);
    TextGenerator gen(fonts);
    gen.generate(text, wide, {});
    std::uint64_t cold = fonts.atlas().rasterized();
    // The thousand characters repeat 26 letters at one size, so 26 glyphs are rasterised, and the
    // second run adds none.
    EXPECT_EQ(cold, 26u);
    gen.generate(text, wide, {});
    EXPECT_EQ(fonts.atlas().rasterized(), cold);
    TextGenerationSettings fit;
    fit.resizeTextForBestFit = true;
    gen.generate(text, wide, fit);  // measuring at the other sizes rasterises only the size picked
    // The picked size may add the 26 letters once more, or none if they are already in the atlas.
    EXPECT_LE(fonts.atlas().rasterized(), cold + 26);
}

TEST(TextGenerator, FontsThatCannotLoadAreClearErrors) {
    // Runs a call and returns the text of its FontError; another type of exception would leave the
    // lambda and fail the test.
    auto message = [](auto&& fn) {
        try {
            fn();
        } catch (const FontError& e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    // The library is built outside the message call, so a missing path must fail at font() and not
    // in the constructor.
    FontLibrary none({"/no/such/font.ttf"});
    EXPECT_EQ(message([&] { none.font(); }), "no default font could be loaded: tried /no/such/font.ttf (missing)");
    FontLibrary fonts;
    EXPECT_NE(message([&] { fonts.font("/no/such/font.ttf"); }).find("cannot load font /no/such/font.ttf"), std::string::npos);
    auto junk = std::filesystem::temp_directory_path() / ("tidewell-junk-font-" + std::to_string(::getpid()) + ".ttf");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the font is opened.
    std::ofstream(junk) << "not a font";
    EXPECT_NE(message([&] { fonts.font(junk.string()); }).find("cannot load font"), std::string::npos);
    // Candidates are tried in order: the junk file is passed over and the system default is used.
    FontLibrary fallback({junk.string(), FontLibrary::SystemDefault});
    EXPECT_EQ(fallback.font().path(), FontLibrary::SystemDefault);
    std::filesystem::remove(junk);
}

TEST(TextRender, GlyphsFallInsideTheirQuads) {
    test::RenderFixture f(128, 64);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& label = f.element("Label", canvas, 4, 4, 120, 56);
    auto& text = label.addComponent<Text>();
    text.text = "Hi <color=#FF0000>W</color>g";
    text.fontSize = 32;
    PixelImage frame = f.frame();
    const UiMesh& mesh = text.mesh();
    // The tags and the space take no vertices here, unlike in the generator's own result.
    ASSERT_EQ(mesh.vertices.size(), 4u * 4);  // H, i, W, g
    std::size_t lit = 0, outside = 0, red = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            Rgba8 p = test::RenderFixture::at(frame, x, y);
            if (std::max({p.r, p.g, p.b}) < 64) continue;
            ++lit;
            if (p.r > 128 && p.g < 64) ++red;
            bool inside = false;
            for (std::size_t q = 0; q < mesh.vertices.size(); q += 4) {
                // Corners q and q + 2 are opposite, so they bound the quad. The pixel's centre is
                // tested with one pixel of margin on each side.
                Vec2 lo = mesh.vertices[q].position, hi = mesh.vertices[q + 2].position;
                if (x + 0.5f >= lo.x - 1 && x + 0.5f <= hi.x + 1 && y + 0.5f >= lo.y - 1 && y + 0.5f <= hi.y + 1) inside = true;
            }
            if (!inside) ++outside;
        }
    EXPECT_GT(lit, 100u);
    EXPECT_GT(red, 20u);
    EXPECT_EQ(outside, 0u);
    // The red W and the other letters must share one batch, so a colour tag does not cost a draw
    // of its own.
    EXPECT_EQ(f.renderer->stats().batches, 1);
}

TEST(TextRender, AMissingFontDrawsNothingAndLogsOnce) {
    test::RenderFixture f;
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& text = f.element("Label", canvas, 0, 0, 64, 64).addComponent<Text>();
    text.text = "Hi";
    text.font = "/no/such/font.ttf";
    PixelImage frame = f.frame();
    // A font that cannot load leaves an empty mesh and lets the frame go on; a pixel in the
    // label's area stays opaque black.
    EXPECT_TRUE(text.mesh().vertices.empty());
    EXPECT_TRUE(test::near(test::RenderFixture::at(frame, 10, 50), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace tw
