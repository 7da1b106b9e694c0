// Shaped text: ligatures, kerning, joined Arabic, marks placed on their bases, mirrored brackets,
// the per-character contract through all of it, and every script a game ships in drawn in a frame
// read back. Set TIDEWELL_TEXT_FRAMES to a folder to keep the frames as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "platform/engine/Engine.h"
#include "platform/graphics/PixelImage.h"
#include "platform/text/TextGenerator.h"
#include "platform/uikit/Graphic.h"
#include "platform/uikit/UiRect.h"
#include "support/RenderFixture.h"
#include "ui/UIRichText.h"

namespace tw {
namespace {

const UiRectArea wide{{0, 0}, {600, 60}};

TextGeneration layOut(FontLibrary& fonts, const std::string& text, int size = 28) {
    TextGenerationSettings s;
    s.fontSize = size;
    return TextGenerator(fonts).generate(text, wide, s);
}

// The atlas pixels under character c's quad (its size first), or empty for a collapsed quad.
std::vector<std::uint8_t> pixelsOf(const GlyphAtlas& atlas, const TextGeneration& g, int c) {
    const UiVertex& lo = g.vertices[static_cast<std::size_t>(c) * 4];
    const UiVertex& hi = g.vertices[static_cast<std::size_t>(c) * 4 + 2];
    const int size = atlas.image().width;
    auto px = [&](float v) { return static_cast<int>(std::lround(v * static_cast<float>(size))); };
    int x0 = px(lo.uv.x), x1 = px(hi.uv.x), y0 = px(1 - hi.uv.y), y1 = px(1 - lo.uv.y);
    if (x1 <= x0 || y1 <= y0) return {};
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(x1 - x0), static_cast<std::uint8_t>(y1 - y0)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) out.push_back(atlas.image().bytes[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)]);
    return out;
}

struct Box {
    float left, bottom, right, top;
    float middle() const { return (left + right) / 2; }
};
Box boxOf(const TextGeneration& g, int c) {
    const UiVertex* v = &g.vertices[static_cast<std::size_t>(c) * 4];
    return {v[0].position.x, v[0].position.y, v[2].position.x, v[2].position.y};
}
bool collapsed(const TextGeneration& g, int c) {
    Box b = boxOf(g, c);
    return b.left == b.right && b.bottom == b.top;
}

TEST(TextShaping, ShapingKeepsFourVerticesPerCharacterAndCollapsesWhatItMerges) {
    FontLibrary fonts;
    struct Case {
        const char* name;
        std::string text;
        std::vector<int> merged;  // characters drawn inside another's glyph
    };
    const Case cases[] = {
        {"Latin ligature", "fi", {1}},
        {"Arabic lam-alef", "\u0644\u0627", {1}},
        {"Devanagari conjunct", "\u0915\u094D\u0937", {1, 2}},  // क्ष: one glyph
        {"nothing merged", "\u0645\u0631\u062D\u0628\u0627 abc", {}},
    };
    for (const auto& c : cases) {
        TextGeneration g = layOut(fonts, c.text);
        const int n = static_cast<int>(decodeUtf8(c.text).size());
        ASSERT_EQ(g.vertices.size(), static_cast<std::size_t>(n) * 4) << c.name;
        EXPECT_EQ(g.characterCountVisible, n) << c.name;
        EXPECT_TRUE(g.drawn[0]) << c.name;
        for (int i = 0; i < n; ++i) {
            bool merged = std::find(c.merged.begin(), c.merged.end(), i) != c.merged.end();
            if (decodeUtf8(c.text)[static_cast<std::size_t>(i)] == ' ') continue;
            EXPECT_EQ(g.drawn[static_cast<std::size_t>(i)], !merged) << c.name << " character " << i;
            EXPECT_EQ(collapsed(g, i), merged) << c.name << " character " << i;
        }
    }
    // The ligature's glyph is not the plain f.
    EXPECT_NE(pixelsOf(fonts.atlas(), layOut(fonts, "fi"), 0), pixelsOf(fonts.atlas(), layOut(fonts, "f"), 0));
}

TEST(TextShaping, KerningBringsPairsCloser) {
    FontLibrary fonts;
    float pair = layOut(fonts, "AV").textWidth, apart = layOut(fonts, "A").textWidth + layOut(fonts, "V").textWidth;
    EXPECT_LT(pair, apart - 0.5f);
}

TEST(TextShaping, ArabicLettersJoinAndReadRightToLeft) {
    FontLibrary fonts;
    const std::string beh = "\u0628";
    TextGeneration word = layOut(fonts, beh + beh + beh), alone = layOut(fonts, beh);
    std::set<std::vector<std::uint8_t>> forms{pixelsOf(fonts.atlas(), alone, 0)};
    for (int c = 0; c < 3; ++c) forms.insert(pixelsOf(fonts.atlas(), word, c));
    EXPECT_EQ(forms.size(), 4u);  // isolated, initial, medial, final
    EXPECT_GT(boxOf(word, 0).middle(), boxOf(word, 1).middle());
    EXPECT_GT(boxOf(word, 1).middle(), boxOf(word, 2).middle());
    // A colour tag inside the word leaves it joined: the middle letter keeps its medial form.
    TextGeneration tagged = layOut(fonts, beh + "<color=red>" + beh + "</color>" + beh);
    const int middle = 1 + 11;
    EXPECT_EQ(pixelsOf(fonts.atlas(), tagged, middle), pixelsOf(fonts.atlas(), word, 1));
    EXPECT_EQ(tagged.vertices[static_cast<std::size_t>(middle) * 4].color, (Color{1, 0, 0, 1}));
}

TEST(TextShaping, MarksSitOnTheirBasesAndVowelSignsMove) {
    FontLibrary fonts;
    // Devanagari ि is written after its consonant but drawn before it.
    TextGeneration ki = layOut(fonts, "\u0915\u093F");
    EXPECT_LT(boxOf(ki, 1).middle(), boxOf(ki, 0).middle());
    // Thai ิ sits above ก, within its width.
    TextGeneration thai = layOut(fonts, "\u0E01\u0E34");
    Box base = boxOf(thai, 0), mark = boxOf(thai, 1);
    EXPECT_GT(mark.bottom, base.top - 4);
    EXPECT_GT(mark.right, base.left);
    EXPECT_LT(mark.left, base.right);
    // Thai ำ shapes into two glyphs (a ring above, a vowel after): one character, one quad showing both.
    TextGeneration am = layOut(fonts, "\u0E01\u0E33"), aa = layOut(fonts, "\u0E01\u0E32");
    ASSERT_EQ(am.vertices.size(), 8u);
    ASSERT_TRUE(am.drawn[1]);
    EXPECT_GT(boxOf(am, 1).top, boxOf(aa, 1).top + 2);
    EXPECT_LT(boxOf(am, 1).bottom, boxOf(thai, 1).bottom);
}

TEST(TextShaping, BracketsInRightToLeftTextAreMirrored) {
    FontLibrary fonts;
    TextGeneration rtl = layOut(fonts, "\u05D0(\u05D1)"), ltr = layOut(fonts, "a()");
    EXPECT_EQ(pixelsOf(fonts.atlas(), rtl, 1), pixelsOf(fonts.atlas(), ltr, 2));
    EXPECT_EQ(pixelsOf(fonts.atlas(), rtl, 3), pixelsOf(fonts.atlas(), ltr, 1));
    // and the opening bracket stands right of the letter inside it.
    EXPECT_GT(boxOf(rtl, 1).middle(), boxOf(rtl, 2).middle());
}

TEST(TextShaping, WrappedRightToLeftLinesStartAtTheEdgeNotAfterTheirBreakingSpace) {
    FontLibrary fonts;
    TextGenerationSettings s;
    s.fontSize = 20;
    const std::string word = "\u05E9\u05DC\u05D5\u05DD";  // שלום
    TextGeneration g = TextGenerator(fonts).generate(word + " " + word + " " + word, {{0, 0}, {70, 200}}, s);
    ASSERT_EQ(g.lines.size(), 3u);
    for (std::size_t k = 0; k < g.lines.size(); ++k) {
        float left = 1e9f;
        for (int c = g.lines[k].startCharIdx; c < g.lines[k].startCharIdx + 4; ++c) left = std::min(left, boxOf(g, c).left);
        EXPECT_LT(left, 3) << "line " << k;  // the letters' own side bearing, not a space's width
    }
}

TEST(TextShaping, TagsWorkOnChineseAndArabic) {
    FontLibrary fonts;
    for (const std::string letter : {"\u4E2D", "\u0645"}) {
        const TextGeneration plain = layOut(fonts, letter);
        struct Case { std::string open, close; };
        for (const Case& c : {Case{"<b>", "</b>"}, Case{"<size=40>", "</size>"}, Case{"<i>", "</i>"}}) {
            TextGeneration g = layOut(fonts, c.open + letter + c.close);
            const int at = static_cast<int>(c.open.size());
            ASSERT_TRUE(g.drawn[static_cast<std::size_t>(at)]) << c.open;
            const UiVertex* v = &g.vertices[static_cast<std::size_t>(at) * 4];
            if (c.open == "<i>") {
                EXPECT_GT(v[1].position.x, v[0].position.x + 1) << "slanted";
            } else {
                EXPECT_GT(boxOf(g, at).right - boxOf(g, at).left, boxOf(plain, 0).right - boxOf(plain, 0).left) << c.open;
            }
        }
    }
}

// Every script drawn into a frame: each character from a font that has it, and the quads' lit
// pixels a pattern of their own for every distinct glyph.
TEST(TextShapingRender, EveryScriptDrawsItsOwnGlyphs) {
    struct Case { const char* name; std::string text; int distinct; };
    const Case cases[] = {
        {"chinese-simplified", "\u4E2D\u6587\u7B80\u4F53", 4},   // 中文简体
        {"chinese-traditional", "\u4E2D\u6587\u7E41\u9AD4", 4},  // 中文繁體
        {"japanese", "\u65E5\u672C\u8A9E\u304B\u306A\u30AB\u30CA", 7},
        {"korean", "\uD55C\uAD6D\uC5B4", 3},
        {"russian", "\u0416\u0438\u0437\u043D\u044C", 5},
        {"greek", "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1", 5},  // Ελλάδα: λ twice
        {"arabic", "\u0645\u0631\u062D\u0628\u0627", 5},
        {"hebrew", "\u05E9\u05DC\u05D5\u05DD", 4},
        {"thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", 6},  // ภาษาไทย: า twice
        {"hindi", "\u0939\u093F\u0928\u094D\u0926\u0940", 5},        // हिन्दी: ् drawn into the half न
        {"vietnamese", "Ti\u1EBFng Vi\u1EC7t", 8},
        {"emoji", "\U0001F600\U0001F44D\u2764\U0001F680", 4},
    };
    const char* keep = std::getenv("TIDEWELL_TEXT_FRAMES");
    for (const auto& c : cases) {
        test::RenderFixture f(360, 48);
        ASSERT_TRUE(f.ready());
        auto& canvas = f.canvas("Canvas");
        auto& text = f.element("Label", canvas, 4, 4, 352, 40).addComponent<Text>();
        text.text = c.text;
        text.fontSize = 30;
        PixelImage frame = f.frame();
        if (keep) writePng(frame, std::string(keep) + "/" + c.name + ".png");
        FontLibrary& fonts = f.engine.service<FontLibrary>();
        for (char32_t ch : decodeUtf8(c.text))
            EXPECT_TRUE(ch == ' ' || fonts.faceFor(fonts.font(), ch).has(ch)) << c.name << " U+" << std::hex << static_cast<int>(ch);
        const UiMesh& mesh = text.mesh();
        std::set<std::vector<bool>> patterns;
        for (std::size_t q = 0; q < mesh.vertices.size(); q += 4) {
            Vec2 lo = mesh.vertices[q].position, hi = mesh.vertices[q + 2].position;
            std::vector<bool> pattern{false};
            int lit = 0;
            for (int y = static_cast<int>(lo.y); y < static_cast<int>(hi.y); ++y) {
                for (int x = static_cast<int>(lo.x); x < static_cast<int>(hi.x); ++x) {
                    bool on = test::RenderFixture::at(frame, x, y).r > 128;
                    lit += on;
                    pattern.push_back(on);
                }
                pattern.push_back(false);
            }
            if (lit > 3) patterns.insert(pattern);
        }
        EXPECT_EQ(static_cast<int>(patterns.size()), c.distinct) << c.name;
    }
}

// Outline and gradient effects of the rich-text label on Chinese and Arabic.
TEST(TextShapingRender, OutlinesAndGradientsDrawAroundChineseAndArabic) {
    test::RenderFixture f(200, 48);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& label = f.element("Label", canvas, 4, 4, 192, 40).addComponent<UIRichText>();
    label.fontSize = 28;
    struct Case { const char* name; std::string text; bool red, blue; };
    const Case cases[] = {
        {"outline-chinese", "<outline=2,0,#ff0000>\u4E2D\u6587</outline>", true, false},
        {"outline-arabic", "<outline=2,0,#ff0000>\u0645\u0631\u062D\u0628\u0627</outline>", true, false},
        {"gradient-arabic", "<gradient=#ff0000,#0000ff>\u0645\u0631\u062D\u0628\u0627</gradient>", true, true},
    };
    const char* keep = std::getenv("TIDEWELL_TEXT_FRAMES");
    for (const auto& c : cases) {
        label.text = c.text;
        PixelImage frame = f.frame();
        if (keep) writePng(frame, std::string(keep) + "/" + c.name + ".png");
        int red = 0, blue = 0, white = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 200; ++x) {
                Rgba8 p = test::RenderFixture::at(frame, x, y);
                red += p.r > 150 && p.g < 60 && p.r > p.b + 60;
                blue += p.b > 150 && p.g < 60 && p.b > p.r + 60;
                white += p.r > 200 && p.g > 200 && p.b > 200;
            }
        EXPECT_EQ(red > 8, c.red) << c.name << " " << red;
        EXPECT_EQ(blue > 8, c.blue) << c.name << " " << blue;
        if (!c.blue) {
            EXPECT_GT(white, 20) << c.name;  // the glyphs inside their outline
        }
    }
}

}  // namespace
}  // namespace tw
