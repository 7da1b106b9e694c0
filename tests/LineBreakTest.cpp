// Where wrapped lines break: between ideographs, never before closing punctuation nor after opening
// punctuation, at spaces and after hyphens in Latin text; markup does not change the breaks.
#include <gtest/gtest.h>

#include "platform/text/TextGenerator.h"

namespace tw {
namespace {

std::vector<int> lineStarts(const TextGeneration& g) {
    std::vector<int> out;
    for (const auto& l : g.lines) out.push_back(l.startCharIdx);
    return out;
}

float widthOf(FontLibrary& fonts, const std::string& text, int size) {
    TextGenerationSettings s;
    s.fontSize = size;
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    return TextGenerator(fonts).generate(text, {{0, 0}, {0, 0}}, s).textWidth;
}

TEST(LineBreak, BreakPositionsTable) {
    FontLibrary fonts;
    struct Case { std::string text; std::string fits; std::vector<int> starts; };
    // `fits` is the text one line holds: the box is as wide as it.
    const Case cases[] = {
        {"我们的游戏很好玩", "我们的游戏", {0, 5}},              // between any two ideographs
        {"我们的游戏。很好玩", "我们的游戏", {0, 4}},            // 。 does not start a line: 戏 goes with it
        {"我们的游戏，很好玩", "我们的游戏", {0, 4}},            // nor ，
        {"我们的游（戏）很好", "我们的游（", {0, 4}},             // （ does not end a line
        {"我们的游戏）很好", "我们的游戏", {0, 4}},               // ） does not start one
        {"一二三四「五」六七", "一二三四「", {0, 4}},             // nor 「 / 」
        {"日本語のテキスト", "日本語の", {0, 4}},
        {"well-known words", "known", {0, 5, 11}},             // after a hyphen, at a space
        {"one two three", "one two", {0, 8}},
        {"a<color=red>bc</color> def", "abc", {0, 23}},        // a tag is not a place to break
        {"abcdefghij", "abcde", {0, 5}},                       // no break allowed: cut where it overflows
    };
    for (const auto& c : cases) {
        TextGenerationSettings s;
        s.fontSize = 20;
        float w = widthOf(fonts, c.fits, 20) + 0.5f;
        TextGeneration g = TextGenerator(fonts).generate(c.text, {{0, 0}, {w, 1000}}, s);
        EXPECT_EQ(lineStarts(g), c.starts) << c.text;
    }
}

TEST(LineBreak, NoLineOfAChineseParagraphStartsWithClosingPunctuation) {
    FontLibrary fonts;
    const std::u32string paragraph =
        U"游戏更新完成。正在加载资源，请稍候、不要关闭应用（大约需要一分钟）。「新版本」已经准备好了，祝你玩得开心！";
    std::string text;
    for (char32_t c : paragraph) {
        if (c < 0x800) text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    const std::u32string closing = U"。，、）」！";
    for (int chars = 3; chars <= 12; ++chars) {
        TextGenerationSettings s;
        s.fontSize = 16;
        TextGeneration g = TextGenerator(fonts).generate(text, {{0, 0}, {16.0f * static_cast<float>(chars) + 0.5f, 2000}}, s);
        ASSERT_GT(g.lines.size(), 1u);
        for (const auto& l : g.lines) {
            ASSERT_LT(static_cast<std::size_t>(l.startCharIdx), paragraph.size());
            EXPECT_EQ(closing.find(paragraph[static_cast<std::size_t>(l.startCharIdx)]), std::u32string::npos)
                << chars << " per line, line at " << l.startCharIdx;
        }
        float right = 0;
        for (const auto& v : g.vertices) right = std::max(right, v.position.x);
        EXPECT_LE(right, 16.0f * static_cast<float>(chars) + 1) << chars;  // every line inside the box
    }
}

// The left edge of each character's quad, and whether it has a glyph.
std::vector<float> lefts(const TextGeneration& g) {
    std::vector<float> out;
    for (std::size_t v = 0; v < g.vertices.size(); v += 4) out.push_back(g.vertices[v].position.x);
    return out;
}

TEST(TextDirection, RightToLeftRunsAreShownInTheirOrder) {
    FontLibrary fonts;
    TextGenerationSettings s;
    s.fontSize = 20;
    const UiRectArea box{{0, 0}, {800, 40}};
    // Hebrew alone: the first character is the rightmost.
    TextGeneration hebrew = TextGenerator(fonts).generate("שלום", box, s);
    std::vector<float> h = lefts(hebrew);
    ASSERT_EQ(h.size(), 4u);
    EXPECT_GT(h[0], h[1]);
    EXPECT_GT(h[1], h[2]);
    EXPECT_GT(h[2], h[3]);
    // A left-to-right line with an Arabic word at its end: 得 分 ␠ S c o r e ␠ 1 2 3 ␠ ن ق ا ط.
    TextGeneration mixed = TextGenerator(fonts).generate("得分 Score 123 نقاط", box, s);
    std::vector<float> m = lefts(mixed);
    ASSERT_EQ(m.size(), 17u);
    for (int i = 0; i < 12; ++i) EXPECT_LT(m[static_cast<std::size_t>(i)], m[static_cast<std::size_t>(i) + 1]) << i;
    for (int i = 13; i < 16; ++i) EXPECT_GT(m[static_cast<std::size_t>(i)], m[static_cast<std::size_t>(i) + 1]) << i;
    EXPECT_GT(m[16], m[11]);  // the Arabic word, reversed, still follows the number
    // Latin text keeps its places exactly.
    TextGeneration latin = TextGenerator(fonts).generate("Score 123", box, s);
    std::vector<float> lx = lefts(latin), mx(m.begin() + 3, m.begin() + 12);
    for (std::size_t i = 0; i < lx.size(); ++i) EXPECT_FLOAT_EQ(mx[i] - mx[0], lx[i] - lx[0]) << i;
}

}  // namespace
}  // namespace tw
