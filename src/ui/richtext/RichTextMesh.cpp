/*
 * Turns a label's rich text and a text generator's quads into a mesh of outline, plain and
 * gradient glyph copies. parse comes first: it moves effect ranges from bytes to characters, sets
 * per-character flags in the cache and sorts the effects. layout then adds line numbers and hides
 * cut-off characters, and render walks the sorted effects, appending reworked quads through
 * submit. The cache is held by reference and reset by parse, so finish one label's render before
 * parsing another that shares it.
 */
#include "ui/richtext/RichTextMesh.h"

#include <algorithm>
#include <cmath>

namespace tw {

namespace {

// The two early returns keep markup colours outside 0..1 from overflowing the byte. Between them
// the value is rounded: 0.5 gives 127.5, then 128.
std::uint8_t to8Bit(float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

Color32 to8Bit(float r, float g, float b, float a) { return {to8Bit(r), to8Bit(g), to8Bit(b), to8Bit(a)}; }

bool isPoint(const std::array<GlyphVertex, 4>& quad) {
    for (const GlyphVertex& v : quad)
        if (v.x != quad[0].x || v.y != quad[0].y) return false;
    return true;
}

}  // namespace

// Needs at < text.size(). The result is at least 1, so mapToCharacters' loop advances even over
// stray bytes. For C3 A9 the lead gives extra = 1 and cp = 3, the next byte makes cp = 0xE9, and 2
// is returned.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at) {
    auto b = static_cast<unsigned char>(text[at]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    if (extra <= 0 || at + static_cast<std::size_t>(extra) >= text.size()) return 1;
    char32_t cp = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k <= extra; ++k) {
        auto c = static_cast<unsigned char>(text[at + static_cast<std::size_t>(k)]);
        if ((c & 0xC0) != 0x80) return 1;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
    return static_cast<std::size_t>(extra) + 1;
}

void CharInfoCache::adjustCharsCacheSize(int cacheSize) {
    int length = static_cast<int>(chars_.size());
    if (cacheSize > length) {
        // Rounds the shortage up to whole steps: from 32 entries, a request for 100 lacks 68,
        // grows by 96 and ends at 128. The new array replaces the old, so earlier references to
        // entries dangle and line restarts at 0.
        int grow = (cacheSize - length + charsCacheStep - 1) / charsCacheStep * charsCacheStep;
        chars_ = std::vector<CharInfo>(static_cast<std::size_t>(length + grow));
    }
    for (CharInfo& c : chars_) {
        c.visible = true;
        c.outlineDeep = c.gradientDeep = c.shadowDeep = c.underlineDeep = c.clickDeep = 0;
    }
}

bool RichTextMeshFill::parse(std::string_view text) {
    if (!markup_.parse(text)) return false;
    mapToCharacters();
    prepareEffects();
    return true;
}

void RichTextMeshFill::mapToCharacters() {
    const std::string& parsed = markup_.parsedText();
    const int bytes = static_cast<int>(parsed.size());
    if (std::all_of(parsed.begin(), parsed.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        length_ = bytes;
        return;
    }
    // characterAt_[b]: how many characters start before byte b, so a range boundary inside a
    // sequence moves to the end of that character.
    characterAt_.assign(parsed.size() + 1, 0);
    // For the bytes 61 C3 A9 62 (three characters) the table becomes 0, 1, 2, 2, 3, so byte range
    // [1, 3) maps to character range [1, 2).
    int count = 0;
    for (std::size_t b = 0; b < parsed.size();) {
        std::size_t step = utf8CharacterLength(parsed, b);
        characterAt_[b] = count;
        ++count;
        for (std::size_t k = 1; k < step; ++k) characterAt_[b + k] = count;
        b += step;
    }
    characterAt_[parsed.size()] = count;
    length_ = count;
    auto map = [&](int at) { return characterAt_[static_cast<std::size_t>(std::clamp(at, 0, bytes))]; };
    for (Effect& e : markup_.effects()) {
        e.ia = map(e.ia);
        e.ib = map(e.ib);
    }
}

void RichTextMeshFill::prepareEffects() {
    std::vector<Effect>& effects = markup_.effects();
    int length = length_;
    Effect whole;
    whole.tag = Tags::Text;
    whole.ib = length;
    effects.insert(effects.begin(), whole);
    chars_.adjustCharsCacheSize(length);

    std::vector<CharInfo>& chars = chars_.chars();
    int limit = std::min(length, static_cast<int>(chars.size()));
    // Effects still stand in closing order here, inner before outer, so where two of one kind
    // nest, the outer depth is written last and is the one renderEffect matches.
    for (const Effect& e : effects) {
        int from = std::max(e.ia, 0), to = std::min(e.ib, limit);
        if (e.tag == Tags::Image) {
            for (int j = from; j < to; ++j) chars[static_cast<std::size_t>(j)].visible = false;
            continue;
        }
        std::uint8_t CharInfo::*depth = nullptr;
        switch (e.tag) {
            case Tags::Shadow: depth = &CharInfo::shadowDeep; break;
            case Tags::Outline: depth = &CharInfo::outlineDeep; break;
            case Tags::Gradient: depth = &CharInfo::gradientDeep; break;
            case Tags::Underline: depth = &CharInfo::underlineDeep; break;
            case Tags::Click: depth = &CharInfo::clickDeep; break;
            default: continue;  // Text and engine tags set no flag
        }
        for (int j = from; j < to; ++j) chars[static_cast<std::size_t>(j)].*depth = e.deep;
    }
    // Painting order rests on the tags' numeric values: Outline 7, Text 8, Gradient 9. render
    // appends quads in this order, so renumbering Tags changes the layering.
    std::sort(effects.begin(), effects.end(), [](const Effect& a, const Effect& b) {
        if (a.tag != b.tag) return a.tag < b.tag;
        if (a.deep != b.deep) return a.deep < b.deep;
        // Equal kind and depth: the enclosing range first, so the whole-text copy lies underneath.
        if (a.ia != b.ia) return a.ia < b.ia;
        return a.ib > b.ib;
    });
}

void RichTextMeshFill::layout(const GeneratedText& generated) {
    std::vector<CharInfo>& chars = chars_.chars();
    int length = std::min(length_, static_cast<int>(chars.size()));
    const auto& lines = generated.lines;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        int from = std::max(lines[l].startCharIdx, 0);
        int to = l + 1 < lines.size() ? lines[l + 1].startCharIdx : length;
        for (int j = from, end = std::min(to, length); j < end; ++j) chars[static_cast<std::size_t>(j)].line = static_cast<int>(l);
    }
    for (int j = std::max(generated.visibleCharCount, 0); j < length; ++j) chars[static_cast<std::size_t>(j)].visible = false;
}

void RichTextMeshFill::render(const GeneratedText& generated, const RichTextStyle& style, RichMesh& mesh) {
    generated_ = &generated;
    style_ = &style;
    vh = &mesh;
    mesh.clear();
    // Characters drawn: visible ones that have a quad and a flag entry.
    int drawable = std::min({generated.visibleCharCount, static_cast<int>(generated.vertices.size() / 4),
                             length_, chars_.size()});
    for (const Effect& e : markup_.effects()) {
        if (e.ia >= e.ib) continue;
        for (int c = std::max(e.ia, 0), end = std::min(e.ib, drawable); c < end; ++c) renderEffect(e, c);
    }
    generated_ = nullptr;
    style_ = nullptr;
    vh = nullptr;
}

void RichTextMeshFill::renderEffect(const Effect& e, int c) {
    std::copy_n(generated_->vertices.begin() + 4 * static_cast<std::ptrdiff_t>(c), 4, temp.begin());
    // A zero-size quad (a blank, a line break, a character of an engine tag) covers nothing, nor
    // would any copy of it: none is made, so a line of nothing but markup adds nothing to the mesh.
    if (isPoint(temp)) return;
    ci = chars_.chars()[static_cast<std::size_t>(c)];
    switch (e.tag) {
        case Tags::Outline:
            if (e.deep == ci.outlineDeep) applyOutline(e);
            break;
        case Tags::Gradient:
            if (e.deep == ci.gradientDeep) applyGradient(e);
            break;
        case Tags::Text:
            // gradientDeep is 0 outside gradients and also in one opened at top level, so the
            // plain copy is left out just under a gradient of non-zero depth.
            if (ci.gradientDeep == 0) applyText();
            break;
        default: break;
    }
}

void RichTextMeshFill::applyOutline(const Effect& e) {
    // Keeps the unshifted glyph, since submit scales temp in place and each copy must start from
    // the original.
    temp2 = temp;
    float s = e.size;
    // Each call places one axis copy and sweeps one quadrant; this one goes from left towards top.
    // With precision p the four calls make 4 × (1 + p) copies, 12 for p = 2.
    applyOutlineOnce(e, -s, 0, -s, s);
    applyOutlineOnce(e, s, 0, s, s);
    applyOutlineOnce(e, 0, -s, s, -s);
    applyOutlineOnce(e, 0, s, -s, -s);
}

void RichTextMeshFill::applyOutlineOnce(const Effect& e, float dx, float dy, float rx, float ry) {
    Color32 color = to8Bit(e.color.r, e.color.g, e.color.b, style_->colorAlpha * e.color.a);
    auto place = [&](float ox, float oy) {
        temp = temp2;
        for (GlyphVertex& v : temp) {
            v.x += ox;
            v.y += oy;
            v.color = color;
        }
        submit();
    };
    place(dx, dy);
    int p = std::clamp(e.precision, 0, maxOutlinePrecision);
    const float quarter = 1.5707964f;
    for (int a = 1; a <= p; ++a) {
        // Dividing by p + 1 leaves out both ends of the quarter, where the axis copies already
        // stand: p = 2 gives 30 and 60 degrees.
        float theta = quarter / static_cast<float>(p + 1) * static_cast<float>(a);
        place(std::cos(theta) * rx, std::sin(theta) * ry);
    }
}

void RichTextMeshFill::applyGradient(const Effect& e) {
    const auto& lines = generated_->lines;
    // The cached line can survive from an earlier text, so it is checked against the lines of this
    // one.
    if (ci.line < 0 || static_cast<std::size_t>(ci.line) >= lines.size()) return;
    const GeneratedLine& line = lines[static_cast<std::size_t>(ci.line)];
    float height = static_cast<float>(line.height);
    for (GlyphVertex& v : temp) {
        // With topY 10 and height 20, a vertex at y = 5 gets t = 0.25. A zero height gives NaN or
        // an infinity, which the next line turns into 0 or 1.
        float t = (line.topY - v.y) / height;
        t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
        v.color = to8Bit(e.color.r + (e.color2.r - e.color.r) * t, e.color.g + (e.color2.g - e.color.g) * t,
                         e.color.b + (e.color2.b - e.color.b) * t, style_->colorAlpha);
    }
    submit();
}

void RichTextMeshFill::submit() {
    float ppu = style_->pixelsPerUnit;
    for (GlyphVertex& v : temp) {
        v.x /= ppu;
        v.y /= ppu;
        v.z /= ppu;
        // A character hidden by an Image tag keeps its quads but becomes fully transparent.
        if (!ci.visible) v.color.a = 0;
    }
    vh->vertices.insert(vh->vertices.end(), temp.begin(), temp.end());
}

}  // namespace tw
