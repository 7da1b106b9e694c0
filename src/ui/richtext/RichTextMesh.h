#pragma once
// The mesh of a rich-text label, built from a text generator's output for the parsed text:
// outline copies of glyphs (drawn first), plain glyphs, then gradient-recoloured glyphs.
//
// GeneratedText is what the fill needs of a text generator: four vertices per character of the
// parsed text in character order, at least up to the visible count (engine-tag characters
// included, as zero-size quads; characters without a quad are not drawn), each
// line's first character index, top and height, and how many characters are visible (the rest are
// cut off by the label's rectangle). The generator owns those arrays; the fill only reads them.
// A zero-size quad covers nothing, so the fill makes no quad (nor outline copy) of it: the mesh
// holds quads of glyphs only, however much markup a line carries.
// A character is a UTF-8 sequence as the text generator decodes it (utf8CharacterLength): the
// markup parser counts bytes, so after a parse the effect ranges are moved from byte offsets to
// character indices, and everything after that (flags, quads) is indexed by character.
//
// CharInfoCache holds per-character flags. The label component keeps one cache shared by all its
// labels (meshes are filled one at a time on the main thread); the fill is given it by reference.
// The cache grows in steps of 32 entries and never shrinks. RichTextMeshFill owns one label's
// markup state and scratch quads; it writes into a RichMesh that the caller owns.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ui/richtext/RichTextEffect.h"
#include "ui/richtext/RichTextMarkup.h"

namespace tw {

// The bytes that the character starting at `at` takes: a well-formed UTF-8 sequence (lead byte and
// its continuation bytes, no surrogate, at most U+10FFFF) is one character; any other byte is one
// character on its own, as the text generator decodes it.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at);

struct Color32 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Color32, Color32) = default;
};

// A vertex as the text generator gives it; only position and colour are changed by the fill.
struct GlyphVertex {
    float x = 0, y = 0, z = 0;
    Color32 color;
    float u = 0, v = 0;
    friend bool operator==(const GlyphVertex&, const GlyphVertex&) = default;
};

struct GeneratedLine {
    int startCharIdx = 0;
    float topY = 0;  // y grows upwards: the line's glyphs lie at or below topY
    int height = 0;
};

struct GeneratedText {
    std::span<const GlyphVertex> vertices;  // 4 per character
    std::span<const GeneratedLine> lines;
    int visibleCharCount = 0;
};

// The mesh being filled: consecutive groups of four vertices are quads. clear keeps the capacity.
struct RichMesh {
    std::vector<GlyphVertex> vertices;
    void clear() { vertices.clear(); }
    int quadCount() const { return static_cast<int>(vertices.size() / 4); }
};

struct CharInfo {
    bool visible = true;
    std::uint8_t outlineDeep = 0;
    std::uint8_t gradientDeep = 0;
    std::uint8_t shadowDeep = 0;
    std::uint8_t underlineDeep = 0;
    std::uint8_t clickDeep = 0;
    int line = 0;
};

class CharInfoCache {
public:
    static constexpr int charsCacheStep = 32;

    // Grows the cache to at least `cacheSize` entries in steps of 32, then resets the flags of every
    // entry (visible, all depths 0); `line` is left as it is.
    void adjustCharsCacheSize(int cacheSize);
    std::vector<CharInfo>& chars() { return chars_; }
    const std::vector<CharInfo>& chars() const { return chars_; }
    int size() const { return static_cast<int>(chars_.size()); }
    // Replaces the whole cache (scripts may hand in their own array).
    void replace(std::vector<CharInfo> chars) { chars_ = std::move(chars); }

private:
    std::vector<CharInfo> chars_ = std::vector<CharInfo>(charsCacheStep);
};

// What the fill needs of the label itself.
struct RichTextStyle {
    float colorAlpha = 1;     // the label colour's alpha, 0..1
    float pixelsPerUnit = 1;  // generator positions are divided by this
};

class RichTextMeshFill {
public:
    // Outline precision is clamped to 0..maxOutlinePrecision when drawn, so one outlined glyph makes
    // at most 4 × (1 + 16) = 68 copies whatever the markup says.
    static constexpr int maxOutlinePrecision = 16;

    explicit RichTextMeshFill(CharInfoCache& chars) : chars_(chars) {}

    // Parses `text` and prepares the effects: the whole-text Text effect in front, the character
    // flags set, the effects sorted for drawing. False when the label is to be drawn as plain text.
    bool parse(std::string_view text);
    // Forgets the last parse, as for a label with nothing to draw.
    void clear() {
        markup_.clear();
        length_ = 0;
    }
    // Records each character's line and hides characters beyond the visible count.
    void layout(const GeneratedText& generated);
    // Clears `mesh` and fills it from the generator's quads.
    void render(const GeneratedText& generated, const RichTextStyle& style, RichMesh& mesh);

    const std::string& parsedText() const { return markup_.parsedText(); }
    // Characters of the parsed text (its byte length when it is ASCII).
    int characterCount() const { return length_; }
    // The effects in drawing order (after parse): by tag, then depth, then range start, longer first.
    const std::vector<Effect>& effects() const { return markup_.effects(); }

private:
    void mapToCharacters();
    void prepareEffects();
    void renderEffect(const Effect& e, int c);
    void applyOutline(const Effect& e);
    void applyOutlineOnce(const Effect& e, float dx, float dy, float rx, float ry);
    void applyGradient(const Effect& e);
    void applyText() { submit(); }
    void submit();

    CharInfoCache& chars_;
    RichTextMarkup markup_;
    int length_ = 0;
    std::vector<int> characterAt_;  // byte offset -> characters before it; reused
    CharInfo ci;
    std::array<GlyphVertex, 4> temp{};
    std::array<GlyphVertex, 4> temp2{};
    // Set for the duration of render.
    const GeneratedText* generated_ = nullptr;
    const RichTextStyle* style_ = nullptr;
    RichMesh* vh = nullptr;
};

}  // namespace tw
