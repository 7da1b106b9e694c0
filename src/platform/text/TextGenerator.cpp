/*
 * Turns a string into a mesh of character quads inside a rectangle. The text is decoded to code
 * points, tags become per-character styles, and break positions, faces, levels and scripts are
 * worked out once, since none of them depends on the size. The layout step then shapes and wraps
 * at a given base size, repeatedly when a best-fit size is searched. Finally the glyphs are
 * fetched through a memo and written as four vertices per visible character, indexed by character,
 * with undrawn characters collapsed to a point. That last step is repeated if the atlas epoch
 * moved while it ran, because texture coordinates written earlier would then be stale.
 */
#include "platform/text/TextGenerator.h"

#include "platform/text/Shaper.h"

#include <linebreak.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>

namespace tw {
namespace {

struct CharStyle {
    int size = 0;  // 0: the generation's size
    bool bold = false, italic = false;
    std::optional<Color> color;
};

// The match is exact and case-sensitive, comparing ASCII names with code points one by one; an
// unknown name gives no colour, and the caller then leaves the tag as plain text.
std::optional<Color> namedColor(std::u32string_view name) {
    struct Named { const char* name; Color color; };
    static const Named names[] = {
        {"black", {0, 0, 0, 1}},        {"white", {1, 1, 1, 1}},          {"red", {1, 0, 0, 1}},
        {"green", {0, 0.5f, 0, 1}},     {"lime", {0, 1, 0, 1}},           {"blue", {0, 0, 1, 1}},
        {"yellow", {1, 1, 0, 1}},       {"cyan", {0, 1, 1, 1}},           {"aqua", {0, 1, 1, 1}},
        {"magenta", {1, 0, 1, 1}},      {"fuchsia", {1, 0, 1, 1}},        {"grey", {0.5f, 0.5f, 0.5f, 1}},
        {"gray", {0.5f, 0.5f, 0.5f, 1}}, {"orange", {1, 0.647f, 0, 1}},   {"purple", {0.5f, 0, 0.5f, 1}},
        {"brown", {0.647f, 0.165f, 0.165f, 1}}, {"maroon", {0.5f, 0, 0, 1}}, {"navy", {0, 0, 0.5f, 1}},
        {"olive", {0.5f, 0.5f, 0, 1}},  {"silver", {0.75f, 0.75f, 0.75f, 1}}, {"teal", {0, 0.5f, 0.5f, 1}},
    };
    for (const auto& n : names) {
        std::string_view s(n.name);
        if (s.size() == name.size() && std::equal(s.begin(), s.end(), name.begin(), [](char a, char32_t b) { return char32_t(a) == b; }))
            return n.color;
    }
    return std::nullopt;
}

int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Accepts a colour name, or # with six or eight hex digits; without the last pair alpha stays 1.
// For "#ff8000", i = 2 reads '8' and '0', giving 128 / 255, about 0.5, for green.
std::optional<Color> parseColor(std::u32string_view v) {
    if (v.empty()) return std::nullopt;
    if (v[0] != '#') return namedColor(v);
    if (v.size() != 7 && v.size() != 9) return std::nullopt;
    float channels[4] = {1, 1, 1, 1};
    for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        int hi = hexDigit(v[i + 1]), lo = i + 2 < v.size() ? hexDigit(v[i + 2]) : -1;
        if (hi < 0 || lo < 0) return std::nullopt;
        channels[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

// Marks the characters of well-formed tags as markup and gives every character its style.
void parseMarkup(const std::u32string& cps, std::vector<bool>& markup, std::vector<CharStyle>& styles) {
    enum Kind { KColor, KBold, KItalic, KSize };
    // Holds the whole style in force before the tag opened, so closing it restores that style
    // without working out what the tag had changed.
    struct Open { Kind kind; CharStyle previous; };
    std::vector<Open> stack;
    CharStyle style;
    const std::size_t n = cps.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Every character starts with the current style, so a "<" that turns out to begin no tag
        // is drawn like the text around it.
        styles[i] = style;
        if (cps[i] != '<') continue;
        // A tag is at most 32 characters past its "<": look no further for its ">", so that text
        // full of "<" costs one short look each.
        std::size_t close = i + 1, last = std::min(n, i + 33);
        while (close < last && cps[close] != '>') ++close;
        // No ">" within reach: the "<" is ordinary text and the scan goes on with the next
        // character.
        if (close == last) continue;
        std::u32string_view tag(cps.data() + i + 1, close - i - 1);
        bool closing = !tag.empty() && tag[0] == '/';
        if (closing) tag.remove_prefix(1);
        std::u32string_view name = tag.substr(0, tag.find('='));
        std::u32string_view value = name.size() < tag.size() ? tag.substr(name.size() + 1) : std::u32string_view{};
        auto is = [&](const char* word) {
            std::string_view w(word);
            return name.size() == w.size() && std::equal(w.begin(), w.end(), name.begin(), [](char a, char32_t b) { return char32_t(a) == b; });
        };
        std::optional<Kind> kind = is("color") ? KColor : is("b") ? KBold : is("i") ? KItalic : is("size") ? KSize : std::optional<Kind>{};
        if (!kind) continue;
        CharStyle next = style;
        if (closing) {
            // A closing tag must match the innermost open one. In "<b><i>x</b>" the "</b>" finds
            // the italic tag on top of the stack, so it stays visible text and both styles remain
            // on.
            if (!value.empty() || stack.empty() || stack.back().kind != *kind) continue;
            next = stack.back().previous;
            stack.pop_back();
        } else if (*kind == KColor) {
            auto c = parseColor(value);
            if (!c) continue;
            next.color = c;
        } else if (*kind == KSize) {
            int size = 0;
            // At most four digits, so the value cannot pass 9999 or overflow. Signs, units and
            // zero are refused, which leaves the tag as visible text.
            bool ok = !value.empty() && value.size() <= 4;
            for (char32_t d : value) {
                ok = ok && d >= '0' && d <= '9';
                if (ok) size = size * 10 + static_cast<int>(d - '0');
            }
            if (!ok || size <= 0) continue;
            next.size = size;
        } else {
            if (!value.empty()) continue;
            (*kind == KBold ? next.bold : next.italic) = true;
        }
        if (!closing) stack.push_back({*kind, style});
        style = next;
        // The tag's own characters take the style that holds after it. They keep their places in
        // the arrays, so character indices remain those of the decoded text.
        for (std::size_t j = i; j <= close; ++j) {
            markup[j] = true;
            styles[j] = style;
        }
        i = close;
    }
}

// The faces' metrics (by character) and glyphs (by glyph index) as one generation meets them: a small direct-mapped memo in front
// of the faces' own maps, which a long text would otherwise search once per character and pass.
// Entries are copies, so the faces and the atlas may drop or move theirs meanwhile.
class GlyphMemo {
public:
    // The reference points into a slot of the memo; a later call whose key falls in the same slot
    // overwrites it, so use it before asking for another.
    const GlyphMetrics& metrics(FontFace& face, char32_t c, int size, bool bold) {
        Slot<GlyphMetrics>& s = metrics_[slot(face, c, size, bold)];
        // Different keys can share a slot, so the full key is compared; a mismatch simply replaces
        // what was there.
        if (!s.filled || s.face != face.id() || s.c != c || s.size != size || s.bold != bold)
            s = {face.id(), c, size, bold, true, face.metrics(c, size, bold)};
        return s.value;
    }
    // By glyph index (or composite id).
    const AtlasGlyph& glyph(FontFace& face, std::uint32_t glyph, int size, bool bold) {
        Slot<AtlasGlyph>& s = glyphs_[slot(face, glyph, size, bold)];
        if (!s.filled || s.face != face.id() || s.c != glyph || s.size != size || s.bold != bold)
            s = {face.id(), glyph, size, bold, true, face.glyphAt(glyph, size, bold)};
        return s.value;
    }
    // Copied entries carry texture coordinates of the atlas as it was, so they must go before the
    // quads are made again. Character metrics hold no atlas places and are kept.
    void forgetGlyphs() { glyphs_.assign(slots, {}); }

private:
    static constexpr std::size_t slots = 512;
    template <class T>
    struct Slot {
        int face = -1;
        std::uint32_t c = 0;  // character or glyph index
        int size = 0;
        bool bold = false;
        bool filled = false;
        T value{};
    };
    // Size 16, face id 0 and character 65 give 65 * 31 + 16 * 7 = 2127, which is slot 79 of 512;
    // the bold form falls in slot 80.
    static std::size_t slot(const FontFace& face, std::uint32_t c, int size, bool bold) {
        return (static_cast<std::size_t>(c) * 31u + static_cast<std::size_t>(size) * 7u + static_cast<std::size_t>(face.id()) * 131u +
                (bold ? 1u : 0u)) % slots;
    }
    std::vector<Slot<GlyphMetrics>> metrics_ = std::vector<Slot<GlyphMetrics>>(slots);
    std::vector<Slot<AtlasGlyph>> glyphs_ = std::vector<Slot<AtlasGlyph>>(slots);
};

// Where lines may break, by the Unicode line-breaking rules: breakAfter[i] when a line may end after
// character i (between ideographs, after spaces and hyphens; never before closing punctuation such
// as 。 or ）). Markup is left out of the text the rules see, so a tag never splits or joins words.
std::vector<bool> lineBreaks(const std::u32string& cps, const std::vector<bool>& markup) {
    static std::once_flag once;
    std::call_once(once, [] { init_linebreak(); });
    std::vector<utf32_t> visible;
    // Maps each visible character back to its index in the full text, so the results can be
    // written where the layout looks for them.
    std::vector<std::size_t> where;
    visible.reserve(cps.size());
    where.reserve(cps.size());
    for (std::size_t i = 0; i < cps.size(); ++i)
        if (!markup[i]) visible.push_back(static_cast<utf32_t>(cps[i])), where.push_back(i);
    std::vector<char> brks(visible.size());
    if (!visible.empty()) set_linebreaks_utf32(visible.data(), visible.size(), nullptr, brks.data());
    std::vector<bool> after(cps.size(), false);
    // Mandatory breaks are not recorded here, as they differ from LINEBREAK_ALLOWBREAK; the layout
    // ends lines at '\n' by itself.
    for (std::size_t k = 0; k < visible.size(); ++k) after[where[k]] = brks[k] == LINEBREAK_ALLOWBREAK;
    return after;
}

using shaping::Run;

// The vectors lines, widths, heights and ascenders run in parallel, one entry per line, while the
// shaping is indexed by character, run and glyph of the whole text.
struct Layout {
    shaping::Shaping shaping;
    std::vector<std::pair<int, int>> lines;  // [start, end) character ranges
    std::vector<float> widths;
    std::vector<float> heights, ascenders;
    float maxWidth = 0, totalHeight = 0;
};

}  // namespace

// Malformed input never fails: a bad byte becomes U+FFFD and decoding resumes at the very next
// byte. A text ending in the bytes E2 82 thus yields two replacement characters, one for the
// cut-off lead byte and one for the stray continuation.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // The leading bits give the number of continuation bytes, and -1 marks a byte that cannot
        // start a character. E2 82 AC has two: 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 =
        // 0x20AC.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The last continuation byte must lie inside the text; checking here keeps the loop below
        // from reading past its end.
        bool ok = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            auto c = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

TextGeneration TextGenerator::generate(std::string_view text, const UiRectArea& rect, const TextGenerationSettings& settings) {
    FontFace& primary = fonts_.font(settings.font);
    fonts_.beginLayout();
    GlyphMemo memo;
    const std::u32string cps = decodeUtf8(text);
    const int n = static_cast<int>(cps.size());
    std::vector<bool> markup(cps.size(), false);
    std::vector<CharStyle> styles(cps.size());
    if (settings.richText) parseMarkup(cps, markup, styles);
    const std::vector<bool> breakAfter = lineBreaks(cps, markup);
    // The face of every character: the chosen font, or the fallback that has the character; a mark
    // keeps the face of the character it sits on when that face has it.
    std::vector<FontFace*> faces(cps.size(), &primary);
    {
        // Here last is the face found for lastChar, which saves a lookup when a character repeats,
        // and previous is the face of the nearest visible character before, which marks and
        // joiners inherit.
        FontFace* last = &primary;
        FontFace* previous = &primary;
        char32_t lastChar = 0;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            if (markup[i]) continue;
            const char32_t c = cps[i];
            // The joiners U+200C and U+200D stay with the previous face even if it lacks them,
            // since a change of face would break the run and separate the letters they act on.
            if (shaping::clings(c) && (c == 0x200C || c == 0x200D || previous->has(c))) {
                faces[i] = previous;
                continue;
            }
            if (c != lastChar) last = &fonts_.faceFor(primary, c), lastChar = c;
            faces[i] = previous = last;
        }
    }
    const std::vector<int> levels = shaping::bidiLevels(cps, markup);
    const std::vector<std::uint32_t> scripts = shaping::scriptsOf(cps, markup);
    std::vector<bool> bold(cps.size());
    std::vector<int> sizes(cps.size());
    const float rectW = rect.size().x, rectH = rect.size().y;
    const bool wrap = settings.horizontalOverflow == HorizontalWrapMode::Wrap;

    // A size tag wins over the base size, so a best-fit search scales just the untagged text. The
    // result is at least 1.
    auto sizeOf = [&](int i, int base) { return std::max(1, styles[static_cast<std::size_t>(i)].size ? styles[static_cast<std::size_t>(i)].size : base); };
    auto boldOf = [&](int i) { return settings.bold || styles[static_cast<std::size_t>(i)].bold; };

    // Shapes and wraps the whole text at one base size. It refills the shared sizes and bold
    // arrays on each call, so nothing carries over from an earlier trial.
    auto layout = [&](int base) {
        Layout l;
        for (int i = 0; i < n; ++i) sizes[static_cast<std::size_t>(i)] = sizeOf(i, base), bold[static_cast<std::size_t>(i)] = boldOf(i);
        l.shaping = shaping::shape(fonts_, cps, markup, faces, levels, scripts, sizes, bold);
        const std::vector<float>& advance = l.shaping.advance;
        const std::vector<bool>& cuttable = l.shaping.cuttable;
        int start = 0;
        float x = 0;
        int lastBreak = -1;  // where the line may next be broken: the first character of the next line
        bool hasGlyph = false;
        for (int i = 0; i < n;) {
            const std::size_t ui = static_cast<std::size_t>(i);
            char32_t c = cps[ui];
            if (markup[ui]) {
                ++i;
                continue;
            }
            if (c == '\n') {
                // The line break belongs to the line it ends. A text ending in '\n' therefore gets
                // one more, empty line from the push after the loop, and an empty text gets a
                // single line [0, 0).
                l.lines.push_back({start, i + 1});
                start = i + 1, x = 0, lastBreak = -1, hasGlyph = false, ++i;
                continue;
            }
            float adv = advance[ui];
            // Spaces may hang past the edge and a cluster is never split. Requiring hasGlyph puts
            // at least one visible character on every wrapped line, so the loop advances even in a
            // rectangle narrower than a letter.
            if (wrap && c != ' ' && hasGlyph && cuttable[ui] && x + adv > rectW + 0.01f) {
                // Goes back to the last permitted break, or cuts the word at i if the line has
                // none. With width 50 and advances of 10, "ab cdefg" overflows at 'e'; lastBreak
                // is 3, so the line is [0, 3) and measuring restarts at 'c'.
                int brk = lastBreak > start && lastBreak <= i ? lastBreak : i;
                l.lines.push_back({start, brk});
                start = brk, x = 0, lastBreak = -1, hasGlyph = false, i = brk;
                continue;
            }
            if (breakAfter[ui]) {
                int next = i + 1;
                while (next < n && markup[static_cast<std::size_t>(next)]) ++next;
                // A break that would fall inside a cluster is ignored. The test skips tags to
                // reach the next visible character, but the new line starts at i + 1, so those
                // tags move down with it.
                if (next >= n || cuttable[static_cast<std::size_t>(next)]) lastBreak = i + 1;
            }
            if (c != ' ') hasGlyph = true;
            x += adv;
            ++i;
        }
        l.lines.push_back({start, n});
        for (auto [s, e] : l.lines) {
            float width = 0, trailing = 0;
            // Starting from base means smaller size tags never lower the line, while a larger one
            // raises it.
            int maxSize = base;
            for (int i = s; i < e; ++i) {
                const std::size_t ui = static_cast<std::size_t>(i);
                if (markup[ui] || cps[ui] == '\n') continue;
                maxSize = std::max(maxSize, sizeOf(i, base));
                if (cps[ui] == ' ') {
                    // Spaces count once something visible follows. With advances of 10, "a b"
                    // measures 30 but "ab  " measures 20, so alignment ignores the spaces at the
                    // end.
                    trailing += advance[ui];
                } else {
                    width += trailing + advance[ui];
                    trailing = 0;
                }
            }
            // Line metrics come from the primary face even where a fallback draws characters, so a
            // fallback character does not change the line spacing.
            LineMetrics m = primary.line(maxSize);
            float height = std::round(m.height * settings.lineSpacing);
            l.widths.push_back(width);
            l.heights.push_back(height);
            l.ascenders.push_back(m.ascender);
            l.maxWidth = std::max(l.maxWidth, width);
            l.totalHeight += height;
        }
        return l;
    };

    int size = std::max(1, settings.fontSize);
    if (settings.resizeTextForBestFit) {
        // Keeps 1 <= lo <= hi whatever the settings: a minimum of 40 with a maximum of 20 searches
        // just size 20.
        int lo = std::max(1, std::min(settings.resizeTextMinSize, settings.resizeTextMaxSize)), hi = std::max(lo, settings.resizeTextMaxSize);
        auto fits = [&](int s) {
            Layout l = layout(s);
            return l.totalHeight <= rectH + 0.5f && l.maxWidth <= rectW + 0.5f;
        };
        // If no size fits, the smallest one is used and the text overflows or is truncated as set.
        size = lo;
        // Binary search, relying on smaller sizes fitting whenever a larger one does. From 10 to
        // 40 with 22 the largest that fits, it tries 25, 17, 21, 23 and 22.
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (fits(mid)) size = mid, lo = mid + 1;
            else hi = mid - 1;
        }
    }
    // Laid out afresh, because the last size tried by the search may have been one that did not
    // fit.
    const Layout l = layout(size);
    const std::vector<float>& advance = l.shaping.advance;

    TextGeneration g;
    g.fontSizeUsed = size;
    g.characterCount = n;
    g.textWidth = l.maxWidth;
    g.textHeight = l.totalHeight;
    g.drawn.assign(cps.size(), false);
    std::size_t fitting = l.lines.size();
    if (settings.verticalOverflow == VerticalWrapMode::Truncate) {
        float used = 0;
        fitting = 0;
        for (float h : l.heights) {
            // Stops at the first line that does not fit, so a shorter line further down cannot
            // slip in; even the first line is dropped if it is too tall.
            if (used + h > rectH + 0.5f) break;
            used += h;
            ++fitting;
        }
    }
    // Visible characters are always a prefix of the text: everything before the first line that
    // was dropped, then limited by the cap below.
    g.characterCountVisible = fitting < l.lines.size() ? l.lines[fitting].first : n;
    if (g.characterCountVisible > TextGenerator::maxVisibleCharacters) {
        g.characterCountVisible = TextGenerator::maxVisibleCharacters;
        fonts_.reportOnce("a label shows at most " + std::to_string(TextGenerator::maxVisibleCharacters) +
                          " characters, markup included; the rest of its text is cut off");
    }
    const int visible = g.characterCountVisible;
    float blockHeight = 0;
    for (std::size_t k = 0; k < fitting; ++k) blockHeight += l.heights[k];
    if (settings.verticalOverflow == VerticalWrapMode::Overflow) blockHeight = l.totalHeight;
    int anchor = static_cast<int>(settings.alignment);
    // The alignment counts row by row, three to a row: 5 gives column 2 and row 1, which is
    // right-aligned and vertically centred.
    int column = anchor % 3, row = anchor / 3;
    // Here y grows upwards, so top is the upper edge of the first line. A block 40 high centred in
    // a rectangle 100 high starts 30 below rect.max.y.
    float top = row == 0 ? rect.max.y : row == 1 ? rect.max.y - (rectH - blockHeight) * 0.5f : rect.min.y + blockHeight;
    top = std::round(top);
    const float firstTop = top;

    // The ellipsis: on the last line shown when lines below are cut off, at the first cluster past
    // which the line and the ellipsis no longer fit (the line's last cluster if all fit).
    std::size_t ellipsisLine = l.lines.size();
    int ellipsisAt = -1;
    FontFace& ellipsisFace = fonts_.faceFor(primary, U'\u2026');
    if (settings.ellipsis && fitting > 0 && fitting < l.lines.size()) {
        ellipsisLine = fitting - 1;
        auto [s, e] = l.lines[ellipsisLine];
        e = std::min(e, visible);
        float x = 0;
        for (int i = s; i < e && x <= rectW; ++i) {
            const std::size_t ui = static_cast<std::size_t>(i);
            // Cluster starts alone are candidates, since a cluster's advance is stored on its
            // first character and the ellipsis replaces whole clusters.
            if (markup[ui] || !l.shaping.cuttable[ui]) continue;
            // Later hits overwrite earlier ones. With width 50, advances of 10 and an ellipsis of
            // 12, the start at x = 30 fits (42) and the one at 40 does not (52), so the fourth
            // character is the one replaced.
            if (x + memo.metrics(ellipsisFace, U'\u2026', sizeOf(i, size), boldOf(i)).advance <= rectW + 0.01f) ellipsisAt = i;
            x += advance[ui];
        }
        // Not even the ellipsis fits: an index past the last line switches it off for the loop
        // below.
        if (ellipsisAt < 0) ellipsisLine = l.lines.size();
    }

    auto colorOf = [&](int i) {
        const CharStyle& st = styles[static_cast<std::size_t>(i)];
        // A colour tag replaces the colour but its alpha is multiplied by the label's, so fading
        // the label fades tagged text too.
        return st.color ? Color{st.color->r, st.color->g, st.color->b, st.color->a * settings.color.a} : settings.color;
    };
    auto blank = [&](int i) { return cps[static_cast<std::size_t>(i)] <= ' '; };
    std::vector<float> penOf(cps.size(), 0);  // where a character without a glyph collapses
    std::vector<const Run*> runs;             // a line's runs

    // Placing a glyph may grow the atlas or evict from it, moving the glyphs placed before: then the
    // quads are made again (the atlas evicts at most once per layout, so the second round holds).
    for (int round = 0; round < 3; ++round) {
        // Read before any glyph is fetched and compared at the end of the round; a difference
        // means some quads may hold outdated texture coordinates.
        const std::uint64_t epoch = fonts_.atlas().epoch();
        g.vertices.assign(static_cast<std::size_t>(visible) * 4, UiVertex{});
        g.lines.clear();
        std::fill(g.drawn.begin(), g.drawn.end(), false);
        memo.forgetGlyphs();
        top = firstTop;
        std::size_t firstRun = 0;
        for (std::size_t k = 0; k < l.lines.size(); ++k) {
            auto [s, e] = l.lines[k];
            // Every line is reported, including those cut off, so callers see the positions of the
            // full layout.
            g.lines.push_back({s, top, static_cast<int>(l.heights[k])});
            float pen = column == 0 ? rect.min.x : column == 1 ? rect.min.x + (rectW - l.widths[k]) * 0.5f : rect.max.x - l.widths[k];
            pen = std::round(pen);
            const float baseline = std::round(top - l.ascenders[k]);
            top -= l.heights[k];
            const int end = std::min(e, visible);
            if (s >= end) continue;  // a line cut off by the rectangle gets no quads
            // Four equal vertices make a quad without area, which draws nothing yet keeps vertex i
            // * 4 belonging to character i.
            auto collapse = [&](int i, float x) {
                const Color color = colorOf(i);
                for (int v = 0; v < 4; ++v) g.vertices[static_cast<std::size_t>(i) * 4 + static_cast<std::size_t>(v)] = {{x, baseline}, color, {0, 0}};
            };
            for (int i = s; i < end; ++i) penOf[static_cast<std::size_t>(i)] = pen;
            runs.clear();
            while (firstRun < l.shaping.runs.size() && l.shaping.runs[firstRun].end <= s) ++firstRun;
            // A run wrapped over several lines is collected for each of them; the check on
            // sg.first below picks the glyphs of this line. Runs are gathered in logical order, as
            // showInVisualOrder expects.
            for (std::size_t r = firstRun; r < l.shaping.runs.size() && l.shaping.runs[r].first < e; ++r) runs.push_back(&l.shaping.runs[r]);
            const bool ellipsisHere = k == ellipsisLine;
            // The spaces that end the line take no room (the line's width leaves them out): in a
            // right-to-left line they would otherwise stand before its first letter.
            int trailing = e;
            while (trailing > s && (markup[static_cast<std::size_t>(trailing - 1)] || blank(trailing - 1))) --trailing;
            shaping::showInVisualOrder(runs);
            for (const Run* run : runs) {
                for (std::size_t gi = run->glyphsFrom; gi < run->glyphsTo; ++gi) {
                    const shaping::ShapedGlyph& sg = l.shaping.glyphs[gi];
                    if (sg.first < s || sg.first >= e) continue;
                    if (ellipsisHere && sg.first > ellipsisAt) continue;
                    if (sg.clusterStart)
                        for (int c = sg.first; c < sg.end && c < end; ++c) penOf[static_cast<std::size_t>(c)] = pen;
                    // Past the visible limit there is no quad to write to, but the glyph still
                    // takes its room so that the others on the line stay in place.
                    if (sg.ch >= end) {
                        pen += sg.advance;
                        continue;
                    }
                    FontFace* face = run->face;
                    std::uint32_t glyph = sg.glyph;
                    float advanceNow = sg.advance, dx = sg.dx, dy = sg.dy;
                    if (ellipsisHere && sg.first == ellipsisAt) {
                        // The cluster's first glyph becomes the ellipsis and its remaining glyphs
                        // are dropped, so it appears once.
                        if (!sg.clusterStart) continue;
                        face = &ellipsisFace, glyph = ellipsisFace.glyphIndex(U'\u2026'), dx = dy = 0;
                        advanceNow = memo.metrics(ellipsisFace, U'\u2026', run->size, run->bold).advance;
                    } else if (blank(sg.ch)) {
                        if (sg.first < trailing) pen += advanceNow;
                        continue;
                    }
                    const AtlasGlyph& a = memo.glyph(*face, glyph, run->size, run->bold);
                    // A glyph without a bitmap, such as one that found no room in the atlas,
                    // leaves its quad undrawn while the pen still advances.
                    if (a.width > 0) {
                        const float x0 = std::round(pen + dx) + static_cast<float>(a.left), x1 = x0 + static_cast<float>(a.width);
                        const float y1 = baseline + std::round(dy) + static_cast<float>(a.top), y0 = y1 - static_cast<float>(a.height);
                        // Slants around the baseline: a point 10 above it moves 2 to the right,
                        // one below it moves left, and the advance is unchanged.
                        const float shear = (settings.italic || styles[static_cast<std::size_t>(sg.ch)].italic) ? 0.2f : 0.0f;
                        auto sx = [&](float x, float y) { return x + (y - baseline) * shear; };
                        const Color color = colorOf(sg.ch);
                        UiVertex* v = &g.vertices[static_cast<std::size_t>(sg.ch) * 4];
                        // Corners go bottom left, top left, top right, bottom right, with v
                        // growing upwards like y.
                        v[0] = {{sx(x0, y0), y0}, color, {a.uv.min.x, a.uv.min.y}};
                        v[1] = {{sx(x0, y1), y1}, color, {a.uv.min.x, a.uv.max.y}};
                        v[2] = {{sx(x1, y1), y1}, color, {a.uv.max.x, a.uv.max.y}};
                        v[3] = {{sx(x1, y0), y0}, color, {a.uv.max.x, a.uv.min.y}};
                        g.drawn[static_cast<std::size_t>(sg.ch)] = true;
                    }
                    pen += advanceNow;
                }
            }
            // Characters without a glyph of their own collapse where their cluster is drawn; markup
            // and line breaks where the character before them is.
            for (int i = s; i < end; ++i) {
                const std::size_t ui = static_cast<std::size_t>(i);
                // Going forward lets a position pass through several tags in a row, each copying
                // the one before it; the line's first character keeps the line's starting pen.
                if ((markup[ui] || cps[ui] == '\n') && i > s) penOf[ui] = penOf[ui - 1];
                if (!g.drawn[ui]) collapse(i, penOf[ui]);
            }
        }
        if (fonts_.atlas().epoch() == epoch) break;
    }
    return g;
}

}  // namespace tw
