// The rich-text mesh fill from hand-made text generator output: small labels -> the quads drawn,
// their positions and vertex colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/RichTextGlyphs.h"
#include "ui/richtext/RichTextMesh.h"

namespace tw {
namespace {

using richtest::layOut;

constexpr Color32 white{255, 255, 255, 255};
constexpr Color32 red{255, 0, 0, 255};
constexpr Color32 blue{0, 0, 255, 255};

// One expected quad: its top-left corner and the colours of its top and bottom vertices.
struct Quad {
    float x, y;
    Color32 top, bottom;
};

struct MeshCase {
    std::string label;
    int perLine;
    int visible;  // < 0: all characters
    RichTextStyle style;
    std::vector<Quad> quads;
};

std::string show(Color32 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

void check(const MeshCase& c) {
    SCOPED_TRACE(c.label);
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse(c.label));
    auto generated = layOut(fill.parsedText(), c.perLine, c.visible);
    fill.layout(generated.view());
    RichMesh mesh;
    fill.render(generated.view(), c.style, mesh);
    ASSERT_EQ(mesh.quadCount(), static_cast<int>(c.quads.size()));
    for (std::size_t q = 0; q < c.quads.size(); ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const GlyphVertex* v = &mesh.vertices[q * 4];
        EXPECT_NEAR(v[0].x, c.quads[q].x, 1e-4);
        EXPECT_NEAR(v[0].y, c.quads[q].y, 1e-4);
        EXPECT_EQ(v[0].color, c.quads[q].top) << show(v[0].color);
        EXPECT_EQ(v[1].color, c.quads[q].top) << show(v[1].color);
        EXPECT_EQ(v[2].color, c.quads[q].bottom) << show(v[2].color);
        EXPECT_EQ(v[3].color, c.quads[q].bottom) << show(v[3].color);
    }
}

TEST(RichTextMesh, OutlineCopiesSurroundEachGlyphBeforeThePlainOne) {
    const float d = 2 * std::cos(1.5707964f / 2);  // 45°, radius 2
    const float s30 = std::sin(1.5707964f / 3), c30 = std::cos(1.5707964f / 3);
    const MeshCase cases[] = {
        {"<outline=2,0,#f00>a</outline>",
         0 + 10, -1, {},
         {{-2, 0, red, red}, {2, 0, red, red}, {0, -2, red, red}, {0, 2, red, red}, {0, 0, white, white}}},
        {"<outline=2,1,#f00>a</outline>",
         10, -1, {},
         {{-2, 0, red, red}, {-d, d, red, red},
          {2, 0, red, red}, {d, d, red, red},
          {0, -2, red, red}, {d, -d, red, red},
          {0, 2, red, red}, {-d, -d, red, red},
          {0, 0, white, white}}},
        // Precision 2: 30° and 60° on each quarter, 12 copies.
        {"<outline=1,2,#00f>a</outline>",
         10, -1, {},
         {{-1, 0, blue, blue}, {-c30, s30, blue, blue}, {-s30, c30, blue, blue},
          {1, 0, blue, blue}, {c30, s30, blue, blue}, {s30, c30, blue, blue},
          {0, -1, blue, blue}, {c30, -s30, blue, blue}, {s30, -c30, blue, blue},
          {0, 1, blue, blue}, {-c30, -s30, blue, blue}, {-s30, -c30, blue, blue},
          {0, 0, white, white}}},
        // Outlines of every glyph come first, then the plain glyphs; the label's alpha 0.5 times the
        // outline colour's 128/255 gives 64.
        {"a<outline=1,0,#ff000080>bc</outline>",
         10, -1, {0.5f, 1},
         {{9, 0, {255, 0, 0, 64}, {255, 0, 0, 64}}, {11, 0, {255, 0, 0, 64}, {255, 0, 0, 64}},
          {10, -1, {255, 0, 0, 64}, {255, 0, 0, 64}}, {10, 1, {255, 0, 0, 64}, {255, 0, 0, 64}},
          {19, 0, {255, 0, 0, 64}, {255, 0, 0, 64}}, {21, 0, {255, 0, 0, 64}, {255, 0, 0, 64}},
          {20, -1, {255, 0, 0, 64}, {255, 0, 0, 64}}, {20, 1, {255, 0, 0, 64}, {255, 0, 0, 64}},
          {0, 0, white, white}, {10, 0, white, white}, {20, 0, white, white}}},
        // Engine-tag characters are zero-size quads that take no room ("c" stands at x 20) and
        // make no quad of the mesh.
        {"<b>ab</b><outline=1,0,#fff>c</outline>",
         10, -1, {},
         {{19, 0, white, white}, {21, 0, white, white}, {20, -1, white, white}, {20, 1, white, white},
          {0, 0, white, white}, {10, 0, white, white}, {20, 0, white, white}}},
        // Pixels per unit 2 halves every position, offsets included.
        {"<outline=2,0,#fff>a</outline>b",
         10, -1, {1, 2},
         {{-1, 0, white, white}, {1, 0, white, white}, {0, -1, white, white}, {0, 1, white, white},
          {0, 0, white, white}, {5, 0, white, white}}},
    };
    for (const MeshCase& c : cases) check(c);
}

TEST(RichTextMesh, GradientsRunFromTopToBottomOfEachLine) {
    const Color32 halfRed{255, 0, 0, 128}, halfBlue{0, 0, 255, 128};
    const MeshCase cases[] = {
        // Depth 0: the plain glyph is drawn, then the gradient copy over it.
        {"<gradient=#f00,#00f>ab</gradient>",
         10, -1, {},
         {{0, 0, white, white}, {10, 0, white, white}, {0, 0, red, blue}, {10, 0, red, blue}}},
        // Depth 1: the gradient copy alone. The label's alpha, not the colours', is used.
        {"<text><gradient=#ff000000,#0000ff00>a</gradient></text>",
         10, -1, {0.5f, 1},
         {{0, 0, halfRed, halfBlue}}},
        // A gradient over two lines restarts at the top of each line.
        {"x<gradient=#f00,#00f>abcd</gradient>",
         3, -1, {},
         {{0, 0, white, white}, {10, 0, white, white}, {20, 0, white, white},
          {0, -20, white, white}, {10, -20, white, white},
          {10, 0, red, blue}, {20, 0, red, blue}, {0, -20, red, blue}, {10, -20, red, blue}}},
        // An outline spanning two lines, cut off by the rectangle after three characters.
        {"<outline=1,0,#000>abcd</outline>",
         2, 3, {},
         {{-1, 0, {0, 0, 0, 255}, {0, 0, 0, 255}}, {1, 0, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {0, -1, {0, 0, 0, 255}, {0, 0, 0, 255}}, {0, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {9, 0, {0, 0, 0, 255}, {0, 0, 0, 255}}, {11, 0, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {10, -1, {0, 0, 0, 255}, {0, 0, 0, 255}}, {10, 1, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {-1, -20, {0, 0, 0, 255}, {0, 0, 0, 255}}, {1, -20, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {0, -21, {0, 0, 0, 255}, {0, 0, 0, 255}}, {0, -19, {0, 0, 0, 255}, {0, 0, 0, 255}},
          {0, 0, white, white}, {10, 0, white, white}, {0, -20, white, white}}},
        // Invisible characters: nothing past the visible count, shadows, underlines and clicks draw nothing.
        {"<shadow>a</shadow><underline>b</underline><click>c</click>d",
         10, 2, {},
         {{0, 0, white, white}, {10, 0, white, white}}},
        // An explicit text tag adds a second plain copy on top of the whole-text one.
        {"<text>a</text>b", 10, -1, {}, {{0, 0, white, white}, {10, 0, white, white}, {0, 0, white, white}}},
    };
    for (const MeshCase& c : cases) check(c);
}

TEST(RichTextMesh, OutlinePrecisionIsClampedWhenDrawn) {
    struct Case {
        std::string label;
        int quads;
    };
    const Case cases[] = {
        {"<outline=1,0,#fff>a</outline>", 4 + 1},
        {"<outline=1,2,#fff>a</outline>", 12 + 1},
        {"<outline=1,-3,#fff>a</outline>", 4 + 1},  // precision -27 is drawn as 0
        {"<outline=1,99999999,#fff>a</outline>", 4 * (1 + RichTextMeshFill::maxOutlinePrecision) + 1},
        {"<outline=1,9999999999999,#fff>ab</outline>", 2 * (4 * (1 + RichTextMeshFill::maxOutlinePrecision) + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CharInfoCache chars;
        RichTextMeshFill fill(chars);
        ASSERT_TRUE(fill.parse(c.label));
        auto generated = layOut(fill.parsedText(), 10);
        fill.layout(generated.view());
        RichMesh mesh;
        fill.render(generated.view(), {}, mesh);
        EXPECT_EQ(mesh.quadCount(), c.quads);
    }
    EXPECT_EQ(RichTextMeshFill::maxOutlinePrecision, 16);
}

TEST(RichTextMesh, EffectsAreSortedByKindThenDepth) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse("<gradient=#f00,#00f>a<outline=1,0,#fff>b</outline></gradient><click>c</click>"));
    std::vector<std::pair<Tags, int>> order;
    for (const Effect& e : fill.effects()) order.emplace_back(e.tag, e.deep);
    std::vector<std::pair<Tags, int>> want{{Tags::Outline, 1}, {Tags::Text, 0}, {Tags::Gradient, 0}, {Tags::Click, 0}};
    EXPECT_EQ(order, want);
    EXPECT_EQ(fill.effects()[1].ia, 0);
    EXPECT_EQ(fill.effects()[1].ib, 3);
    EXPECT_EQ(chars.chars()[0].gradientDeep, 0);
    EXPECT_EQ(chars.chars()[1].outlineDeep, 1);
    EXPECT_EQ(chars.chars()[2].clickDeep, 0);
}

TEST(RichTextMesh, NestedEffectsOfOneKindTakeTheEnclosingDepth) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse("<text><underline>a<underline>b</underline></underline><shadow>c</shadow></text>"));
    EXPECT_EQ(chars.chars()[0].underlineDeep, 1);
    EXPECT_EQ(chars.chars()[1].underlineDeep, 1);  // the outer underline closed later and wins
    EXPECT_EQ(chars.chars()[2].shadowDeep, 1);
}

TEST(RichTextMesh, CharsCacheGrowsInStepsAndResetsEveryEntry) {
    CharInfoCache cache;
    EXPECT_EQ(cache.size(), 32);
    RichTextMeshFill first(cache);
    ASSERT_TRUE(first.parse("<click>" + std::string(40, 'x') + "</click>"));
    EXPECT_EQ(cache.size(), 64);
    EXPECT_EQ(cache.chars()[39].clickDeep, 0);
    cache.chars()[50].visible = false;
    cache.chars()[60].outlineDeep = 3;
    cache.chars()[60].line = 7;
    // Another label shares the cache: it keeps its size and resets all 64 entries' flags.
    RichTextMeshFill second(cache);
    ASSERT_TRUE(second.parse("<text>" + std::string(10, 'y') + "</text>"));
    EXPECT_EQ(cache.size(), 64);
    EXPECT_TRUE(cache.chars()[50].visible);
    EXPECT_EQ(cache.chars()[60].outlineDeep, 0);
    EXPECT_EQ(cache.chars()[60].line, 7);

    struct Step {
        int request, size;
    };
    const Step steps[] = {{0, 64}, {64, 64}, {65, 96}, {200, 224}, {-5, 224}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.request);
        cache.adjustCharsCacheSize(s.request);
        EXPECT_EQ(cache.size(), s.size);
    }
    // A cache replaced by a shorter array grows from its own length.
    cache.replace(std::vector<CharInfo>(5));
    cache.adjustCharsCacheSize(6);
    EXPECT_EQ(cache.size(), 37);
}

TEST(RichTextMesh, PlainTextIsLeftToThePlainLabel) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    EXPECT_FALSE(fill.parse("no tags"));
    EXPECT_FALSE(fill.parse("</b>first tag wrong"));
    EXPECT_TRUE(fill.parse("<text>a</outline>"));
    EXPECT_EQ(fill.parsedText(), "[Rich text error]");
    auto generated = layOut(fill.parsedText(), 100);
    fill.layout(generated.view());
    RichMesh mesh;
    fill.render(generated.view(), {}, mesh);
    EXPECT_EQ(mesh.quadCount(), 17);  // the error text, plain
}

TEST(RichTextMesh, ShortGeneratorOutputDrawsOnlyTheQuadsItHas) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse("<outline=1,0,#fff>abcd</outline><gradient=#f00,#00f>ef</gradient>"));
    auto generated = layOut("ab", 10);
    generated.visibleCharCount = 6;  // claims more than it lays out
    generated.lines.clear();         // and no lines: gradients have no line to follow
    fill.layout(generated.view());
    RichMesh mesh;
    fill.render(generated.view(), {}, mesh);
    EXPECT_EQ(mesh.quadCount(), 2 * 5);
}

// On a line of no height the top vertices (0 / 0) take the start colour and those below it the end colour.
TEST(RichTextMesh, AGradientOnALineOfNoHeightKeepsItsColours) {
    CharInfoCache chars;
    RichTextMeshFill fill(chars);
    ASSERT_TRUE(fill.parse("<text><gradient=#f00,#00f>a</gradient></text>"));
    auto generated = layOut(fill.parsedText(), 10);
    for (GeneratedLine& l : generated.lines) l.height = 0;
    fill.layout(generated.view());
    RichMesh mesh;
    fill.render(generated.view(), {}, mesh);
    ASSERT_EQ(mesh.quadCount(), 1);
    const Color32 want[4] = {red, red, blue, blue};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh.vertices[k].color, want[k]) << show(mesh.vertices[k].color);
}

}  // namespace
}  // namespace tw
