#pragma once
// Shaping for the text generator. For a text's characters: their bidirectional levels (FriBidi) and
// scripts, and the glyphs HarfBuzz gives for its runs (characters of one font, size, weight, script
// and direction), each glyph tied to the character whose quad shows it and to its cluster (the
// characters shaping drew together). Also the order in which a line shows its runs. Used by
// TextGenerator alone; main thread only (it shapes in the FontLibrary's one buffer).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/Font.h"

namespace tw::shaping {

// Whether the character belongs to a right-to-left script (Hebrew, Arabic and the like).
bool rightToLeft(char32_t c);
// A character that belongs to the one before it (a combining mark, a joiner, a variation selector):
// it is drawn from the same font as that one, so shaping sees them together.
bool clings(char32_t c);
// The bidirectional level of every character (0 for all of a paragraph without right-to-left
// characters), each paragraph (line break) taking its direction from its first strong character.
// Markup counts as invisible.
std::vector<int> bidiLevels(const std::u32string& cps, const std::vector<bool>& markup);
// The script (a HarfBuzz script tag) of every character; characters common to every script
// (spaces, digits, punctuation) and marks take the script of the characters before them (or after,
// at a paragraph's start).
std::vector<std::uint32_t> scriptsOf(const std::u32string& cps, const std::vector<bool>& markup);

// One shaped glyph, drawn in the quad of character `ch`. Its cluster is the characters [first, end)
// that shaping drew together; those of them that have no glyph of their own (the second letter of a
// ligature, a mark drawn into its base) collapse at the cluster's pen.
struct ShapedGlyph {
    int ch = 0, first = 0, end = 0;
    std::uint32_t glyph = 0;  // glyph index, or a composite id
    float advance = 0, dx = 0, dy = 0;
    bool clusterStart = false;  // the cluster's first glyph: the pen of the cluster
};

// Characters of one font, size, weight, script and direction, shaped together.
struct Run {
    FontFace* face = nullptr;
    int size = 0;
    bool bold = false;
    int level = 0;
    int first = 0, end = 0;              // characters [first, end); markup inside is no part of it
    std::size_t glyphsFrom = 0, glyphsTo = 0;  // its glyphs in Shaping::glyphs, in visual order
};

struct Shaping {
    std::vector<float> advance;  // per character: its cluster's advance, on the cluster's first character
    std::vector<bool> cuttable;  // a line may start at the character (it begins its cluster)
    std::vector<Run> runs;       // in logical order
    std::vector<ShapedGlyph> glyphs;
};

// Shapes the text run by run, each character in its face, pixel size and weight. A run breaks where
// the font, size, weight, script or direction changes, and at line breaks; markup in between does
// not break it, so a colour tag inside an Arabic word leaves the word joined.
Shaping shape(FontLibrary& fonts, const std::u32string& cps, const std::vector<bool>& markup, const std::vector<FontFace*>& faces,
              const std::vector<int>& levels, const std::vector<std::uint32_t>& scripts, const std::vector<int>& sizes,
              const std::vector<bool>& bold);

// Puts a line's runs (in logical order) in the order they are shown: the Unicode rule that reverses
// every stretch at or above each odd level, highest first.
void showInVisualOrder(std::vector<const Run*>& runs);

}  // namespace tw::shaping
