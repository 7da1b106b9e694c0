// The rich-text label through the real text generator: small labels -> quads (positions against the
// generator's own quads of the parsed text, vertex colours), the plain-text fallbacks, UTF-8
// characters, the shared character cache, the scripts' view of it, and one rendered frame with an
// outline and a gradient read back from a headless GL context.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/uikit/Canvas.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"
#include "support/LuaUiScripts.h"
#include "support/RenderFixture.h"
#include "ui/UIRichText.h"

namespace tw {
namespace {

constexpr Color32 white{255, 255, 255, 255};
constexpr Color32 red{255, 0, 0, 255};
constexpr Color32 blue{0, 0, 255, 255};
constexpr Color32 black{0, 0, 0, 255};

Color32 bytes(const Color& c) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

std::string show(Color32 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
}

// A canvas of one unit per pixel and labels whose local space is the canvas's, from (0, 0).
struct Labels {
    Engine engine;
    SceneObject& canvas = makeCanvas();
    SceneObject& makeCanvas() {
        auto& o = engine.createObject("Canvas");
        o.addComponent<Canvas>();
        return o;
    }
    template <class T>
    T& label(const std::string& text, float w = 400, float h = 200, int fontSize = 20) {
        auto& o = engine.createObject("label", &canvas);
        auto& r = o.addComponent<UiRect>();
        r.setAnchorMin({0, 0});
        r.setAnchorMax({0, 0});
        r.setPivot({0, 0});
        r.setSizeDelta({w, h});
        auto& t = o.addComponent<T>();
        t.text = text;
        t.fontSize = fontSize;
        return t;
    }
    // The generator's own output for `text` in a label's rectangle and settings.
    TextGeneration reference(const Text& like, const std::string& text) {
        const UiRect& r = *like.sceneObject().getComponent<UiRect>();
        return TextGenerator(engine.service<FontLibrary>()).generate(text, r.localRect(), like.generationSettings());
    }
};

// One expected quad: the generated quad of `character` moved by (dx, dy), with the colours of its
// top (second and third) and bottom (first and fourth) vertices.
struct Quad {
    int character;
    float dx, dy;
    Color32 top, bottom;
};

struct LabelCase {
    std::string source;
    std::string parsed;
    float height;  // of the label's rectangle
    float alpha;   // of the label's colour
    std::vector<Quad> quads;
};

// Plain quads of characters [from, to) in colour c.
std::vector<Quad> plain(int from, int to, Color32 c = white) {
    std::vector<Quad> q;
    for (int k = from; k < to; ++k) q.push_back({k, 0, 0, c, c});
    return q;
}
std::vector<Quad> operator+(std::vector<Quad> a, const std::vector<Quad>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The four axis copies of an outline of radius s, precision 0.
std::vector<Quad> outline0(int k, float s, Color32 c) { return {{k, -s, 0, c, c}, {k, s, 0, c, c}, {k, 0, -s, c, c}, {k, 0, s, c, c}}; }

void check(Labels& scene, const LabelCase& c) {
    SCOPED_TRACE(c.source);
    auto& label = scene.label<UIRichText>(c.source, 400, c.height);
    label.color = {1, 1, 1, c.alpha};
    const UiMesh& mesh = label.mesh();
    EXPECT_TRUE(label.usedMarkup());
    EXPECT_EQ(label.parsedText(), c.parsed);
    TextGeneration ref = scene.reference(label, c.parsed);
    ASSERT_EQ(mesh.vertices.size(), 4 * c.quads.size());
    ASSERT_EQ(mesh.indices.size(), 6 * c.quads.size());
    for (std::size_t q = 0; q < c.quads.size(); ++q) {
        SCOPED_TRACE("quad " + std::to_string(q));
        const Quad& want = c.quads[q];
        for (int v = 0; v < 4; ++v) {
            const UiVertex& got = mesh.vertices[q * 4 + static_cast<std::size_t>(v)];
            const UiVertex& gen = ref.vertices[static_cast<std::size_t>(want.character * 4 + v)];
            EXPECT_NEAR(got.position.x, gen.position.x + want.dx, 1e-3);
            EXPECT_NEAR(got.position.y, gen.position.y + want.dy, 1e-3);
            Color32 expected = v == 1 || v == 2 ? want.top : want.bottom;
            EXPECT_EQ(bytes(got.color), expected) << show(bytes(got.color)) << " vertex " << v;
            EXPECT_EQ(got.uv, gen.uv);
        }
        EXPECT_EQ(mesh.indices[q * 6], static_cast<int>(q * 4));
    }
}

TEST(RichTextLabel, LabelsThroughTheTextGenerator) {
    const float c30 = std::cos(3.14159265f / 6), s30 = 0.5f;
    const Color32 halfRed{255, 0, 0, 64}, halfWhite{255, 255, 255, 128};
    const LabelCase cases[] = {
        // Outline copies at the four axis offsets, drawn before the plain glyphs.
        {"A<outline=2,0,#f00>B</outline>C", "ABC", 200, 1, outline0(1, 2, red) + plain(0, 3)},
        // Precision 2: two more copies on each quarter circle, at 30 and 60 degrees.
        {"<outline=1,2,#00f>x</outline>", "x", 200, 1,
         std::vector<Quad>{{0, -1, 0, blue, blue}, {0, -c30, s30, blue, blue}, {0, -s30, c30, blue, blue},
                           {0, 1, 0, blue, blue}, {0, c30, s30, blue, blue}, {0, s30, c30, blue, blue},
                           {0, 0, -1, blue, blue}, {0, c30, -s30, blue, blue}, {0, s30, -c30, blue, blue},
                           {0, 0, 1, blue, blue}, {0, -c30, -s30, blue, blue}, {0, -s30, -c30, blue, blue}} +
             plain(0, 1)},
        // The label's alpha multiplies the outline colour's; the plain glyphs keep the label's.
        {"<outline=1,0,#ff000080>a</outline>", "a", 200, 0.5f, outline0(0, 1, halfRed) + plain(0, 1, halfWhite)},
        // A negative precision draws as 0.
        {"<outline=1,-3,#000>a</outline>", "a", 200, 1, outline0(0, 1, black) + plain(0, 1)},
        // Cut off by the rectangle: the second line's characters make no quads; nor does the line
        // break, whose quad has no size.
        {"<outline=1,0,#000>ab\ncd</outline>", "ab\ncd", 30, 1,
         outline0(0, 1, black) + outline0(1, 1, black) + plain(0, 2)},
        // Engine tags stay in the parsed text as zero-size quads that the mesh leaves out; ranges
        // count them.
        {"<b>x</b><outline=1,0,#000>y</outline>", "<b>x</b>y", 200, 1, outline0(8, 1, black) + plain(3, 4) + plain(8, 9)},
        // Ranges count characters, not bytes.
        {"\xC3\xA9<outline=1,0,#000>\xC3\xBC</outline>!", "\xC3\xA9\xC3\xBC!", 200, 1, outline0(1, 1, black) + plain(0, 3)},
        // Recorded-only ranges draw nothing of their own; an explicit text tag adds a plain copy.
        {"<text><click>a</click><underline>b</underline><shadow>c</shadow></text>", "abc", 200, 1, plain(0, 3) + plain(0, 3)},
    };
    Labels scene;
    for (const LabelCase& c : cases) check(scene, c);
}

TEST(RichTextLabel, GradientsRunDownEachLine) {
    Labels scene;
    // Depth 0: every character is drawn plain, then its gradient copy on top.
    auto& label = scene.label<UIRichText>("<gradient=#ff0000,#0000ff>aa\naa</gradient>");
    label.color = {1, 1, 1, 0.5f};
    const UiMesh& mesh = label.mesh();
    TextGeneration ref = scene.reference(label, "aa\naa");
    // Four glyphs (the line break has no quad): four plain quads, then four gradient quads.
    ASSERT_EQ(mesh.vertices.size(), 4u * 8);
    ASSERT_EQ(ref.lines.size(), 2u);
    const int glyphs[] = {0, 1, 3, 4};
    for (int q = 0; q < 4; ++q)
        for (int v = 0; v < 4; ++v) {
            const int k = glyphs[q];
            const UiVertex& plainCopy = mesh.vertices[static_cast<std::size_t>(q * 4 + v)];
            const UiVertex& gradient = mesh.vertices[static_cast<std::size_t>(16 + q * 4 + v)];
            const UiVertex& gen = ref.vertices[static_cast<std::size_t>(k * 4 + v)];
            EXPECT_EQ(bytes(plainCopy.color), (Color32{255, 255, 255, 128}));
            EXPECT_EQ(gradient.position, gen.position);
            const TextLine& line = ref.lines[k < 3 ? 0 : 1];
            float t = std::clamp((line.topY - gen.position.y) / static_cast<float>(line.height), 0.0f, 1.0f);
            Color32 got = bytes(gradient.color);
            EXPECT_NEAR(got.r, 255 * (1 - t), 1) << "character " << k << " vertex " << v;
            EXPECT_EQ(got.g, 0);
            EXPECT_NEAR(got.b, 255 * t, 1);
            EXPECT_EQ(got.a, 128);  // the label's alpha, not the gradient colours'
        }
    // The glyph's top is redder than its bottom, and the second line starts over from its own top.
    const UiVertex* firstA = &mesh.vertices[16];
    const UiVertex* secondA = &mesh.vertices[16 + 2 * 4];
    EXPECT_GT(firstA[1].color.r, firstA[0].color.r + 0.2f);
    EXPECT_LT(firstA[1].color.b, firstA[0].color.b - 0.2f);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(bytes(firstA[v].color), bytes(secondA[v].color));

    // Depth 1: the gradient replaces the plain copy of its characters.
    auto& nested = scene.label<UIRichText>("<text>a<gradient=#f00,#00f>b</gradient>c</text>");
    const UiMesh& m = nested.mesh();
    ASSERT_EQ(m.vertices.size(), 4u * 5);  // a, c (whole text); a, c (text tag); b (gradient)
    TextGeneration r = scene.reference(nested, "abc");
    for (int q = 0; q < 4; ++q) EXPECT_EQ(bytes(m.vertices[static_cast<std::size_t>(q * 4)].color), white);
    EXPECT_EQ(m.vertices[16].position, r.vertices[4].position);
    EXPECT_NE(bytes(m.vertices[16].color), white);
}

TEST(RichTextLabel, TextWithoutUsableMarkupDrawsAsAPlainLabel) {
    struct Fallback {
        std::string source;
        bool usedMarkup;
        std::string shown;  // the plain label text whose glyphs are expected
    };
    const Fallback cases[] = {
        {"plain words", false, "plain words"},
        {"</text>abc", false, "</text>abc"},                 // the first tag is wrong
        {"x < y and <b>z</b>", false, "x < y and <b>z</b>"},  // the first "<" is no tag
        {"<text>a</outline>", true, "[Rich text error]"},     // a later error
        {"<b>a</b></text>.", true, "[Rich text error]"},
        {"<outline=2,4,#000>abc", true, "abc"},               // never closed: no effects
        {"Hi <b>there</b>!", true, "Hi <b>there</b>!"},
    };
    Labels scene;
    for (const Fallback& c : cases) {
        SCOPED_TRACE(c.source);
        auto& rich = scene.label<UIRichText>(c.source);
        auto& plainLabel = scene.label<Text>(c.shown);
        const UiMesh& got = rich.mesh();
        const UiMesh& want = plainLabel.mesh();
        EXPECT_EQ(rich.usedMarkup(), c.usedMarkup);
        // The rich fill also emits the zero-size quads of blanks and markup; the drawn glyphs match.
        std::vector<UiVertex> drawn;
        for (std::size_t q = 0; q + 4 <= got.vertices.size(); q += 4)
            if (!(got.vertices[q].position == got.vertices[q + 2].position))
                drawn.insert(drawn.end(), got.vertices.begin() + static_cast<std::ptrdiff_t>(q),
                             got.vertices.begin() + static_cast<std::ptrdiff_t>(q + 4));
        ASSERT_EQ(drawn.size(), want.vertices.size());
        for (std::size_t v = 0; v < drawn.size(); ++v) {
            EXPECT_EQ(drawn[v].position, want.vertices[v].position);
            EXPECT_EQ(drawn[v].uv, want.vertices[v].uv);
            EXPECT_EQ(bytes(drawn[v].color), bytes(want.vertices[v].color));
        }
        if (!c.usedMarkup) {
            EXPECT_EQ(got.indices, want.indices);
        }
    }
}

// The quads of a mesh that cover pixels (blanks and markup characters give zero-size ones).
std::vector<const UiVertex*> drawnQuads(const UiMesh& mesh) {
    std::vector<const UiVertex*> drawn;
    for (std::size_t q = 0; q + 4 <= mesh.vertices.size(); q += 4)
        if (!(mesh.vertices[q].position == mesh.vertices[q + 2].position)) drawn.push_back(&mesh.vertices[q]);
    return drawn;
}

TEST(RichTextLabel, EngineTagsAmongOwnEffectsDrawEachGlyphOnce) {
    std::string deep;
    for (int k = 0; k < 3000; ++k) deep += "<color=#ff0000>";
    deep += "x";
    for (int k = 0; k < 3000; ++k) deep += "</color>";
    struct Drawn {
        std::string source;
        std::string parsed;
        int outlined;  // glyphs with outline copies (four each at precision 0)
        int glyphs;    // glyphs drawn plain
    };
    const Drawn cases[] = {
        {"<outline=1,0,#f00><color=#ff0000><b>x</b></color></outline>", "<color=#ff0000><b>x</b></color>", 1, 1},
        {"<b>a<outline=1,0,#f00>b</outline></b>c", "<b>ab</b>c", 1, 3},
        {"<outline=1,0,#f00><i><b>xy</b></i></outline>z", "<i><b>xy</b></i>z", 2, 3},
        // A closing engine tag that ends the text is a tag: the effects before it stay.
        {"<b>bold</b>", "<b>bold</b>", 0, 4},
        {"<outline=1,0,#f00>Red</outline> <b>b</b>", "Red <b>b</b>", 3, 4},
        {"<outline=1,0,#f00>Red</outline> <i>b</i>", "Red <i>b</i>", 3, 4},
        // Tens of thousands of markup characters on the one line: still five quads.
        {"<outline=1,0,#f00>" + deep + "</outline>", deep, 1, 1},
    };
    Labels scene;
    for (const Drawn& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 80));
        auto& label = scene.label<UIRichText>(c.source);
        std::vector<const UiVertex*> drawn = drawnQuads(label.mesh());
        // Markup and blanks have zero-size quads, which the mesh leaves out.
        EXPECT_EQ(label.mesh().vertices.size(), 4 * drawn.size());
        EXPECT_TRUE(label.usedMarkup());
        EXPECT_EQ(label.parsedText(), c.parsed);
        ASSERT_EQ(drawn.size(), static_cast<std::size_t>(4 * c.outlined + c.glyphs));
        for (std::size_t q = 0; q < drawn.size(); ++q)
            EXPECT_EQ(bytes(drawn[q]->color) == red, q < static_cast<std::size_t>(4 * c.outlined) || c.source.find("#ff0000") != std::string::npos)
                << "quad " << q;
    }
}

TEST(RichTextLabel, EmptyTextForgetsTheLastParse) {
    Labels scene;
    auto& label = scene.label<UIRichText>("<outline=1,0,#f00>ab</outline>");
    label.mesh();
    ASSERT_EQ(label.parsedText(), "ab");
    ASSERT_FALSE(label.effects().empty());
    label.text = "";
    EXPECT_TRUE(label.mesh().vertices.empty());
    EXPECT_EQ(label.parsedText(), "");
    EXPECT_TRUE(label.effects().empty());
    EXPECT_FALSE(label.usedMarkup());
}

TEST(RichTextLabel, CharacterIndicesFollowTheGeneratorsDecoding) {
    // Well-formed sequences, stray continuation bytes, truncated and overlong-free invalid ones.
    const std::string texts[] = {"abc", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80", "\x80\x80x", "\xC3", "\xE2\x82",
                                 "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\xC3(b", "\xFF\xFE"};
    for (const std::string& t : texts) {
        std::size_t characters = 0;
        for (std::size_t at = 0; at < t.size(); at += utf8CharacterLength(t, at)) ++characters;
        EXPECT_EQ(characters, decodeUtf8(t).size()) << testing::PrintToString(t);
    }
}

TEST(RichTextLabel, TheCharacterCacheIsSharedAndGrowsInSteps) {
    Labels scene;
    UIRichText::chars().replace(std::vector<CharInfo>(UIRichText::charsCacheStep));
    auto& a = scene.label<UIRichText>("<outline=1,0,#000>" + std::string(40, 'x') + "</outline>", 2000, 200);
    a.mesh();
    EXPECT_EQ(UIRichText::chars().size(), 64);
    // A later, shorter label leaves the size and resets every entry's flags; its own range sets its.
    auto& b = scene.label<UIRichText>("<text>ab<click>c</click></text>");
    b.mesh();
    ASSERT_EQ(UIRichText::chars().size(), 64);
    EXPECT_EQ(UIRichText::chars().chars()[2].clickDeep, 1);
    int outlined = 0;
    for (const CharInfo& c : UIRichText::chars().chars()) outlined += c.outlineDeep;
    EXPECT_EQ(outlined, 0);
    UIRichText::adjustCharsCacheSize(65);
    EXPECT_EQ(UIRichText::chars().size(), 96);
    EXPECT_THROW(UIRichText::adjustCharsCacheSize(UIRichText::maxCharsCacheSize + 1), std::invalid_argument);
}

using RichTextScripts = test::LuaUiScripts;

TEST_F(RichTextScripts, ScriptsReachTheLabelAndTheSharedCache) {
    run(R"(
o = SceneObject.Create("rich")
o:AddComponent("UiRect")
label = o:AddComponent("UIRichText")
label.text = "a<outline=1,0,#000>b</outline>"
UIRichText.adjustCharsCacheSize(10)
chars = UIRichText.chars
first = chars[1]
first.clickDeep = 3
chars[1] = first
UIRichText.chars = chars
)");
    EXPECT_EQ(eval("UIRichText.charsCacheStep"), "32");
    EXPECT_EQ(eval("#UIRichText.chars % 32"), "0");
    EXPECT_EQ(eval("UIRichText.chars[1].clickDeep .. tostring(UIRichText.chars[2].visible)"), "3true");
    EXPECT_EQ(eval("label.fontSize"), "14");
    EXPECT_NE(errorOf("UIRichText.adjustCharsCacheSize(2000000)").find("UIRichText.adjustCharsCacheSize: cache size 2000000"),
              std::string::npos);
}

TEST(RichTextRender, AnOutlineSurroundsTheGlyphAndTheGradientRunsDown) {
    test::RenderFixture f(96, 80);
    ASSERT_TRUE(f.ready());
    auto& canvas = f.canvas("Canvas");
    auto& label = f.element("Label", canvas, 8, 8, 80, 64).addComponent<UIRichText>();
    label.text = "<gradient=#ff0000,#0000ff><outline=3,0,#00ff00>I</outline></gradient>";
    label.fontSize = 48;
    PixelImage frame = f.frame();
    ASSERT_TRUE(label.usedMarkup());
    // The glyph's quad in canvas pixels: I's plain copy, after its four outline copies.
    const UiMesh& mesh = label.mesh();
    ASSERT_EQ(mesh.vertices.size(), 4u * 6);
    Vec2 lo = mesh.vertices[16].position, hi = mesh.vertices[18].position;
    ASSERT_GT(hi.x - lo.x, 3);
    ASSERT_GT(hi.y - lo.y, 20);
    TextGeneration ref = TextGenerator(f.engine.service<FontLibrary>()).generate("I", {{0, 0}, {80, 64}}, label.generationSettings());
    const float lineTop = ref.lines[0].topY + 8, lineHeight = static_cast<float>(ref.lines[0].height);
    auto gradientAt = [&](int y) {
        float t = std::clamp((lineTop - (static_cast<float>(y) + 0.5f)) / lineHeight, 0.0f, 1.0f);
        return Rgba8{static_cast<std::uint8_t>(std::lround(255 * (1 - t))), 0, static_cast<std::uint8_t>(std::lround(255 * t)), 255};
    };
    const int midX = static_cast<int>((lo.x + hi.x) / 2), midY = static_cast<int>((lo.y + hi.y) / 2);
    const int nearTop = static_cast<int>(hi.y) - 3, nearBottom = static_cast<int>(lo.y) + 2;
    // Inside the stem: the gradient colour of the pixel's height, red near the top, blue near the bottom.
    EXPECT_TRUE(test::near(f.at(frame, midX, nearTop), gradientAt(nearTop), 6));
    EXPECT_TRUE(test::near(f.at(frame, midX, nearBottom), gradientAt(nearBottom), 6));
    EXPECT_GT(f.at(frame, midX, nearTop).r, f.at(frame, midX, nearBottom).r + 60);
    EXPECT_LT(f.at(frame, midX, nearTop).b, f.at(frame, midX, nearBottom).b - 60);
    // Just beside the glyph on every side: the outline colour.
    const Rgba8 green{0, 255, 0, 255};
    EXPECT_TRUE(test::near(f.at(frame, static_cast<int>(lo.x) - 2, midY), green, 24));
    EXPECT_TRUE(test::near(f.at(frame, static_cast<int>(hi.x) + 1, midY), green, 24));
    EXPECT_TRUE(test::near(f.at(frame, midX, static_cast<int>(hi.y) + 1), green, 24));
    EXPECT_TRUE(test::near(f.at(frame, midX, static_cast<int>(lo.y) - 2), green, 24));
    // Beyond the outline's reach: the background.
    EXPECT_TRUE(test::near(f.at(frame, static_cast<int>(lo.x) - 6, midY), {0, 0, 0, 255}));
    EXPECT_TRUE(test::near(f.at(frame, static_cast<int>(hi.x) + 6, midY), {0, 0, 0, 255}));
}

}  // namespace
}  // namespace tw
