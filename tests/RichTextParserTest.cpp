// The markup parser and its driver: source text -> parsed text and effect records.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/richtext/RichTextMarkup.h"
#include "ui/richtext/UIRichTextParser.h"

namespace tw {
namespace {

constexpr EffectColor black{0, 0, 0, 1};
constexpr EffectColor none{0, 0, 0, 0};

Effect rec(Tags tag, int ia, int ib, int deep, float size = 0, int precision = 0, EffectColor color = none,
           EffectColor color2 = none) {
    Effect e;
    e.tag = tag;
    e.ia = ia;
    e.ib = ib;
    e.deep = static_cast<std::uint8_t>(deep);
    e.size = size;
    e.precision = precision;
    e.color = color;
    e.color2 = color2;
    return e;
}

EffectColor rgba(float r, float g, float b, float a) { return {r / 255, g / 255, b / 255, a / 255}; }

std::string describe(const Effect& e) {
    auto col = [](const EffectColor& c) {
        return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
               std::to_string(c.a) + ")";
    };
    return "tag " + std::to_string(static_cast<int>(e.tag)) + " [" + std::to_string(e.ia) + "," +
           std::to_string(e.ib) + ") deep " + std::to_string(e.deep) + " size " + std::to_string(e.size) +
           " precision " + std::to_string(e.precision) + " color " + col(e.color) + " color2 " + col(e.color2);
}

void expectSame(const Effect& got, const Effect& want) {
    EXPECT_EQ(got.tag, want.tag) << describe(got);
    EXPECT_EQ(got.ia, want.ia) << describe(got);
    EXPECT_EQ(got.ib, want.ib) << describe(got);
    EXPECT_EQ(got.deep, want.deep) << describe(got);
    EXPECT_FLOAT_EQ(got.size, want.size) << describe(got);
    EXPECT_EQ(got.precision, want.precision) << describe(got);
    for (auto [g, w] : {std::pair{got.color, want.color}, std::pair{got.color2, want.color2}}) {
        EXPECT_FLOAT_EQ(g.r, w.r) << describe(got);
        EXPECT_FLOAT_EQ(g.g, w.g) << describe(got);
        EXPECT_FLOAT_EQ(g.b, w.b) << describe(got);
        EXPECT_FLOAT_EQ(g.a, w.a) << describe(got);
    }
}

struct Case {
    std::string source;
    std::optional<std::string> parsed;  // nullopt: drawn as plain text from the source
    std::vector<Effect> effects;         // in the order they closed
};

void check(const Case& c) {
    SCOPED_TRACE(c.source);
    RichTextMarkup markup;
    bool parsed = markup.parse(c.source);
    ASSERT_EQ(parsed, c.parsed.has_value());
    if (!parsed) return;
    EXPECT_EQ(markup.parsedText(), *c.parsed);
    ASSERT_EQ(markup.effects().size(), c.effects.size());
    for (std::size_t k = 0; k < c.effects.size(); ++k) expectSame(markup.effects()[k], c.effects[k]);
}

TEST(RichTextParser, ParsesOwnEffectsAndCopiesEngineTags) {
    const Case cases[] = {
        {"A<outline=2,4,#000>B</outline>C", "ABC", {rec(Tags::Outline, 1, 2, 0, 2, 4, black)}},
        {"Hi <b>there</b>!", "Hi <b>there</b>!", {}},
        {"<text>a<gradient=#f00,#00f>b</gradient>c</text>",
         "abc",
         {rec(Tags::Gradient, 1, 2, 1, 0, 0, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255)), rec(Tags::Text, 0, 3, 0)}},
        {"<click><underline><shadow>a</shadow>b</underline>c</click>",
         "abc",
         {rec(Tags::Shadow, 0, 1, 2), rec(Tags::Underline, 0, 2, 1), rec(Tags::Click, 0, 3, 0)}},
        // Engine tags stay where they stand; an own effect inside one covers its text there.
        {"<b>x<outline=1,0,#fff>y</outline></b>z",
         "<b>xy</b>z",
         {rec(Tags::Outline, 4, 5, 1, 1, 0, rgba(255, 255, 255, 255))}},
        {"<outline=1,0,#f00><color=#ff0000><b>x</b></color></outline>",
         "<color=#ff0000><b>x</b></color>",
         {rec(Tags::Outline, 0, 31, 0, 1, 0, rgba(255, 0, 0, 255))}},
        {"<color=#f00>a<i>b<size=9>c</size></i>d</color>e", "<color=#f00>a<i>b<size=9>c</size></i>d</color>e", {}},
        {"<text><b>a</b>b<gradient=#f00,#00f><i>c</i></gradient></text>",
         "<b>a</b>b<i>c</i>",
         {rec(Tags::Gradient, 9, 17, 1, 0, 0, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255)),
          rec(Tags::Text, 0, 17, 0)}},
        {"<color=#ff0000>red</color> and <size=20>big</size>.", "<color=#ff0000>red</color> and <size=20>big</size>.", {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(RichTextParser, ErrorsAndUnclosedTags) {
    const Case cases[] = {
        {"<text>a</outline>", "[Rich text error]", {}},
        {"<b>a</b></text>.", "[Rich text error]", {}},
        {"</text>abc", std::nullopt, {}},
        {"<outline=2,4,#000>abc", "abc", {}},
        {"<text>a</text><click>b", "ab", {}},
        {"x < y and <b>z</b>", std::nullopt, {}},
        {"no markup at all", std::nullopt, {}},
        {"", std::nullopt, {}},
        {"<wave>a</wave>", std::nullopt, {}},
        // A "<" among the last four characters is not a tag: it stays text with everything after it.
        {"<b>", std::nullopt, {}},
        {"x<b>", std::nullopt, {}},
        {"<text>a</text>x<b>", "ax<b>", {rec(Tags::Text, 0, 1, 0)}},
        // Engine tags left open: their openings are not in the text, whatever follows them.
        {"<b>abc", "abc", {}},
        {"<color=#f00>a<b>x</b>c", "a<b>x</b>c", {}},
        {"<b>x<wave>y</b>", "x<wave>y</b>", {}},
        {"<size=3><outline=1,0,#f00>a</outline>b<i>cd", "abcd", {}},
        // No ">" after the "<": the rest is text.
        {"<text>a</text>b<c", "ab<c", {rec(Tags::Text, 0, 1, 0)}},
        // An unknown tag after a handled one ends the scan; the rest is copied as it is.
        {"<text>a</text> <wave>b</wave>", "a <wave>b</wave>", {rec(Tags::Text, 0, 1, 0)}},
    };
    for (const Case& c : cases) check(c);
}

TEST(RichTextParser, ClosingEngineTagEndingTheTextIsATag) {
    const Case cases[] = {
        {"<b>bold</b>", "<b>bold</b>", {}},
        {"<i>it</i>", "<i>it</i>", {}},
        {"a<b>c</b>", "a<b>c</b>", {}},
        {"<outline=1,0,#f00>Red</outline> <b>b</b>", "Red <b>b</b>", {rec(Tags::Outline, 0, 3, 0, 1, 0, rgba(255, 0, 0, 255))}},
        {"<i><b>x</b></i>", "<i><b>x</b></i>", {}},
        // Read as a tag, a stray one at the end is the markup error it is anywhere else.
        {"<text>a</text></b>", "[Rich text error]", {}},
        {"<i>x</b>", "[Rich text error]", {}},
        {"plain</b>", std::nullopt, {}},
    };
    for (const Case& c : cases) check(c);
}

TEST(RichTextParser, DeepNestingGivesEachCharacterOnce) {
    // Depth 2,000 of each engine tag, inside an outline: the text comes out as it went in, without
    // the outline's tags, and one effect covers it all.
    for (const std::string open : {"<b>", "<color=#ff0000>", "<size=12>"}) {
        SCOPED_TRACE(open);
        const std::string close = "</" + open.substr(1, open.find_first_of("=>") - 1) + ">";
        std::string inner;
        for (int k = 0; k < 2000; ++k) inner += open;
        inner += "x";
        for (int k = 0; k < 2000; ++k) inner += close;
        RichTextMarkup m;
        ASSERT_TRUE(m.parse("<outline=1,0,#f00>" + inner + "</outline>"));
        EXPECT_EQ(m.parsedText().size(), inner.size());
        EXPECT_TRUE(m.parsedText() == inner);
        ASSERT_EQ(m.effects().size(), 1u);
        expectSame(m.effects()[0], rec(Tags::Outline, 0, static_cast<int>(inner.size()), 0, 1, 0, rgba(255, 0, 0, 255)));
    }
}

TEST(RichTextParser, TagNamesMatchByPrefixInTableOrder) {
    const Case cases[] = {
        {"<bold>x</b>!", "<bold>x</b>!", {}},
        {"<ib>x</b>!", "<ib>x</b>!", {}},  // "i", then "b" where "i" ended: the last match decides
        {"<colors=1>y</color>z", "<colors=1>y</color>z", {}},
        // "image" meets "i" first, then nothing matches "mage": it is the engine tag "i".
        {"<image>ab</i>.", "<image>ab</i>.", {}},
        {"<image>ab</image>.", "<image>ab</image>.", {}},
        // Characters after a matched name are skipped, attributes with them.
        {"<outlinex=1,2,#fff>a</outline>b", "ab", {rec(Tags::Outline, 0, 1, 0)}},
        {"<texts>a</textual>b", "ab", {rec(Tags::Text, 0, 1, 0)}},
        {"<underline2>a</underline>.", "a.", {rec(Tags::Underline, 0, 1, 0)}},
    };
    for (const Case& c : cases) check(c);
}

TEST(RichTextParser, ReadsEachColourAndNumberForm) {
    const Case cases[] = {
        {"<gradient=#abc,#aabbcc80>x</gradient>!",
         "x!",
         {rec(Tags::Gradient, 0, 1, 0, 0, 0, rgba(170, 187, 204, 255), rgba(170, 187, 204, 128))}},
        {"<gradient=#FFF,#000000>x</gradient>!",
         "x!",
         {rec(Tags::Gradient, 0, 1, 0, 0, 0, rgba(255, 255, 255, 255), rgba(0, 0, 0, 255))}},
        {"<gradient=#8f0,#00ff00ff>x</gradient>!",
         "x!",
         {rec(Tags::Gradient, 0, 1, 0, 0, 0, rgba(136, 255, 0, 255), rgba(0, 255, 0, 255))}},
        // Without "#" a colour is opaque black and only one character is read.
        {"<gradient=red,#fff>x</gradient>!", "x!", {rec(Tags::Gradient, 0, 1, 0, 0, 0, black, black)}},
        // "#rgba" is taken as the long form and misread; the second colour then starts at ">".
        {"<gradient=#f008,#000>x</gradient>!",
         "x!",
         {rec(Tags::Gradient, 0, 1, 0, 0, 0, rgba(240, 8, -740, 0), black)}},
        {"<outline=12,3,#00ff0080>x</outline>!", "x!", {rec(Tags::Outline, 0, 1, 0, 12, 3, rgba(0, 255, 0, 128))}},
        // Digits are not checked: "1a" is 1 × 10 + ('a' − '0') = 59; "-3" is −3 × 10 + 3 = −27.
        {"<outline=1a,-3,#000>x</outline>!", "x!", {rec(Tags::Outline, 0, 1, 0, 59, -27, black)}},
        {"<outline=,,#000>x</outline>!", "x!", {rec(Tags::Outline, 0, 1, 0, 0, 0, black)}},
    };
    for (const Case& c : cases) check(c);
}

TEST(RichTextParser, TagsWithoutAttributesCarryTheScratchRecord) {
    const Case cases[] = {
        {"<outline>a</outline>!", "a!", {rec(Tags::Outline, 0, 1, 0, 0, 0, none)}},
        {"<outline=3,2,#f00>a</outline><outline>b</outline>!",
         "ab!",
         {rec(Tags::Outline, 0, 1, 0, 3, 2, rgba(255, 0, 0, 255)), rec(Tags::Outline, 1, 2, 0, 3, 2, rgba(255, 0, 0, 255))}},
        // The scratch record holds the last tag handled: here the closed gradient.
        {"<gradient=#f00,#00f>a</gradient><text>b</text>!",
         "ab!",
         {rec(Tags::Gradient, 0, 1, 0, 0, 0, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255)),
          rec(Tags::Text, 1, 2, 0, 0, 0, rgba(255, 0, 0, 255), rgba(0, 0, 255, 255))}},
        // Each parse starts from a zeroed record.
        {"<text>b</text>!", "b!", {rec(Tags::Text, 0, 1, 0)}},
    };
    RichTextMarkup shared;
    for (const Case& c : cases) {
        check(c);
        SCOPED_TRACE("reused markup: " + c.source);
        ASSERT_TRUE(shared.parse(c.source));
        ASSERT_EQ(shared.effects().size(), c.effects.size());
        for (std::size_t k = 0; k < c.effects.size(); ++k) expectSame(shared.effects()[k], c.effects[k]);
    }
}

TEST(RichTextParser, AttributesRunningPastTheEndAreMarkupErrors) {
    const Case cases[] = {
        // After a handled tag: the error text.
        {"<b>x</b><gradient=#f00>", "[Rich text error]", {}},
        {"<b>x</b><outline=1,1,#f>", "[Rich text error]", {}},
        {"<b>x</b><outline=1,1,#ff>", "[Rich text error]", {}},
        // The same tag with its colour complete is only left open.
        {"<b>x</b><outline=1,1,#ffffff>", "<b>x</b>", {}},
        // As the first tag: the label falls back to plain text.
        {"<outline=5>", std::nullopt, {}},
        {"<gradient=#>", std::nullopt, {}},
    };
    for (const Case& c : cases) check(c);
    // "<b>x</b><gradient=#ff0000,#00f" has no ">" after the last "<": it is copied as text.
    RichTextMarkup m;
    ASSERT_TRUE(m.parse("<b>x</b><gradient=#ff0000,#00f"));
    EXPECT_EQ(m.parsedText(), "<b>x</b><gradient=#ff0000,#00f");
}

TEST(RichTextParser, ParserStepsReportWhatTheyHandled) {
    UIRichTextParser p;
    std::vector<Effect> es;
    Effect eff;
    bool ret = true;
    p.reset("a<text>b</text>c");
    ASSERT_TRUE(p.parseEffect(es, eff, ret));
    EXPECT_FALSE(ret);
    EXPECT_EQ(es.size(), 1u);
    ASSERT_TRUE(p.parseEffect(es, eff, ret));
    EXPECT_TRUE(ret);
    EXPECT_EQ(eff.tag, Tags::Text);
    EXPECT_EQ(eff.ia, 1);
    EXPECT_EQ(eff.ib, 2);
    EXPECT_FALSE(p.parseEffect(es, eff, ret));
    EXPECT_EQ(p.toString(), "abc");
    EXPECT_FALSE(p.isError());
    EXPECT_FALSE(p.close(true));
    EXPECT_EQ(p.toString(), "[Rich text error]");
    EXPECT_TRUE(p.isError());
}

}  // namespace
}  // namespace tw
