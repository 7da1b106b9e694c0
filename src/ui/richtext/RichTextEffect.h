#pragma once
// The effect records of rich-text markup. The markup parser (UIRichTextParser) turns each closed
// pair of the label's own tags into an Effect that covers a range of characters of the parsed text;
// the mesh fill (RichTextMeshFill) draws them. Effects are plain values, copied into the parser's
// stack of open tags and into the label's effect list.
#include <cstdint>
#include <string_view>

namespace tw {

// The tag kinds. The first four are the text generator's own tags, copied through to the parsed
// text; the rest are the label's own effects, removed from the text and recorded.
enum class Tags : int {
    Unknown = 0,
    Color = 1,
    B = 2,
    I = 3,
    Size = 4,
    Image = 5,      // hides its characters
    Shadow = 6,     // recorded, not drawn
    Outline = 7,    // coloured copies around each glyph
    Text = 8,       // plain copies of its glyphs
    Gradient = 9,   // vertical colour gradient per line
    Underline = 10, // recorded, not drawn
    Click = 11,     // recorded, not drawn
    _Count = 12,
};

// True for the tags the text generator applies itself.
constexpr bool isEngineTag(Tags t) { return t == Tags::Color || t == Tags::B || t == Tags::I || t == Tags::Size; }

// A colour read from markup: four floats, nominally 0..1 (hex digits outside 0..f are taken
// unchecked and may give values outside that range).
struct EffectColor {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const EffectColor&, const EffectColor&) = default;
};

// One tag as parsed: sixteen words, copied by value.
struct Effect {
    Tags tag = Tags::Unknown;
    // Own effect: first character in the parsed text. Open engine tag: index of its "<" in the
    // parsed text.
    int ia = 0;
    // Own effect: one past its last character in the parsed text, set when the tag closes. Open
    // engine tag: one past its ">" in the parsed text.
    int ib = 0;
    // How many tags were open when this one opened (0 at top level); wraps past 255.
    std::uint8_t deep = 0;
    float w = 0, h = 0;  // not set by the parser
    float size = 0;      // outline: offset radius in text units
    int precision = 0;   // outline: intermediate steps per quarter circle, as written in the markup
    EffectColor color;   // outline colour; gradient start (top) colour
    EffectColor color2;  // gradient end (bottom) colour
    friend bool operator==(const Effect&, const Effect&) = default;
};

// One entry of the tag-name table.
struct TagPattern {
    std::string_view name;
    Tags tag;
};

}  // namespace tw
