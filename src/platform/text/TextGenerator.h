#pragma once
// TextGenerator: lays out a UTF-8 string in a rectangle with FreeType glyphs from a FontLibrary.
// Every run of one font, size, weight, script and direction is shaped by HarfBuzz (kerning and
// ligatures, joined Arabic, marks placed on their bases); lines break by the Unicode line-breaking
// rules and show right-to-left runs in the order of the Unicode bidirectional algorithm.
//
// The contract its users (labels, rich-text labels) rely on:
// - four vertices per visible character (code point) of the input, in character order, including
//   the characters of markup tags, line breaks and spaces, which get zero-size quads at the pen;
//   each quad is bottom-left, top-left, top-right, bottom-right, in the rectangle's units.
//   Characters on lines cut off by the rectangle get none, so a label's quads are bounded by what
//   it shows however long its text;
// - a character that shaping draws inside another's glyph (the second letter of a ligature, a mark
//   the font composes with its base) keeps its four vertices, collapsed at its cluster's pen; the
//   quads stay in character order whatever order the line shows them in;
// - per generated line: the index of its first character, its top (y, upwards) and its height;
// - characterCountVisible: how many characters, from the first, lie on lines inside the rectangle
//   (all of them when vertical overflow is allowed), and never more than maxVisibleCharacters:
//   past it, even within a line, characters are cut off (logged once), so no text, however much
//   markup one line carries, makes more than that many quads;
// - with rich text on, <color=#RRGGBB[AA]> / <color=name>, <b>, <i> and <size=N> (each closed by its
//   </...> tag) apply to the characters between; a tag that does not parse is plain text.
// Best fit picks the largest size from resizeTextMinSize to resizeTextMaxSize at which the text fits.
// With ellipsis on, when lines are cut off below the rectangle, the last line shown ends in "…": the
// character where it goes draws the ellipsis and the rest of that line collapse to empty quads.
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics/UiMesh.h"
#include "platform/text/Font.h"

namespace tw {

// Where text sits in its rectangle.
enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

struct TextGenerationSettings {
    std::string font;  // a font file or installed family; empty for the default font
    int fontSize = 14;
    float lineSpacing = 1;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10, resizeTextMaxSize = 40;
    bool richText = true;
    bool ellipsis = false;
    Color color;
    bool bold = false, italic = false;
};

struct TextLine {
    int startCharIdx = 0;
    float topY = 0;
    int height = 0;
    friend bool operator==(const TextLine&, const TextLine&) = default;
};

struct TextGeneration {
    std::vector<UiVertex> vertices;  // 4 per visible character
    std::vector<TextLine> lines;
    int characterCount = 0;
    int characterCountVisible = 0;
    int fontSizeUsed = 0;
    // The size of the whole text as laid out (all lines, widest line), cut off or not.
    float textWidth = 0, textHeight = 0;
    // Whether character i has a visible glyph (not markup, not blank).
    std::vector<bool> drawn;
};

class TextGenerator {
public:
    static constexpr int maxVisibleCharacters = 1 << 16;

    explicit TextGenerator(FontLibrary& fonts) : fonts_(fonts) {}
    // Throws FontError when the font cannot be loaded.
    TextGeneration generate(std::string_view text, const UiRectArea& rect, const TextGenerationSettings& settings);

private:
    FontLibrary& fonts_;
};

// Decodes UTF-8 into code points; each ill-formed byte becomes U+FFFD.
std::u32string decodeUtf8(std::string_view text);

}  // namespace tw
