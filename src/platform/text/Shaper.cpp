#include "platform/text/Shaper.h"

#include <fribidi/fribidi.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

namespace tw::shaping {

bool rightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF);
}

// A character that belongs to the one before it (a combining mark, a joiner, a variation selector):
// it is drawn from the same font as that one, so shaping sees them together.
bool clings(char32_t c) {
    if (c == 0x200C || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return true;
    if (c < 0x300) return false;
    hb_unicode_general_category_t k = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return k == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || k == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           k == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// The bidirectional level of every character (0 for all of a paragraph without right-to-left
// characters), by the Unicode bidirectional algorithm, each paragraph (line break) taking its
// direction from its first strong character. Markup counts as invisible.
std::vector<int> bidiLevels(const std::u32string& cps, const std::vector<bool>& markup) {
    const std::size_t n = cps.size();
    std::vector<int> levels(n, 0);
    for (std::size_t s = 0; s < n;) {
        std::size_t e = s;
        bool rtl = false;
        while (e < n && cps[e] != '\n') rtl = rtl || (!markup[e] && rightToLeft(cps[e])), ++e;
        if (rtl) {
            const int len = static_cast<int>(e - s);
            std::vector<FriBidiChar> str(e - s);
            for (std::size_t i = s; i < e; ++i) str[i - s] = markup[i] ? 0x200B : cps[i];
            std::vector<FriBidiCharType> types(e - s);
            std::vector<FriBidiBracketType> brackets(e - s);
            std::vector<FriBidiLevel> lv(e - s);
            fribidi_get_bidi_types(str.data(), len, types.data());
            fribidi_get_bracket_types(str.data(), len, types.data(), brackets.data());
            FriBidiParType base = FRIBIDI_PAR_ON;
            if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), len, &base, lv.data()))
                for (std::size_t i = s; i < e; ++i) levels[i] = lv[i - s];
        }
        s = e + 1;
    }
    return levels;
}

// The script of every character; characters of every script (spaces, digits, punctuation) and
// marks take the script of the characters before them (or after, at a paragraph's start).
std::vector<std::uint32_t> scriptsOf(const std::u32string& cps, const std::vector<bool>& markup) {
    hb_unicode_funcs_t* ucd = hb_unicode_funcs_get_default();
    const std::size_t n = cps.size();
    std::vector<std::uint32_t> scripts(n, HB_SCRIPT_COMMON);
    auto neutral = [](hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; };
    hb_script_t last = HB_SCRIPT_COMMON;
    std::size_t pending = 0;  // first character still waiting for a script
    for (std::size_t i = 0; i < n; ++i) {
        if (cps[i] == '\n') {
            last = HB_SCRIPT_COMMON, pending = i + 1;
            continue;
        }
        if (markup[i]) continue;
        hb_script_t s = hb_unicode_script(ucd, cps[i]);
        if (neutral(s)) {
            scripts[i] = static_cast<std::uint32_t>(last);
            continue;
        }
        if (neutral(last))
            for (std::size_t k = pending; k < i; ++k) scripts[k] = static_cast<std::uint32_t>(s);
        scripts[i] = static_cast<std::uint32_t>(last = s);
    }
    return scripts;
}

// Shapes the text with HarfBuzz, run by run. A run breaks where the font, size, weight, script or
// direction changes, and at line breaks; markup in between does not break it, so a colour tag
// inside an Arabic word leaves the word joined.
Shaping shape(FontLibrary& fonts, const std::u32string& cps, const std::vector<bool>& markup, const std::vector<FontFace*>& faces,
              const std::vector<int>& levels, const std::vector<std::uint32_t>& scripts, const std::vector<int>& sizes,
              const std::vector<bool>& bold) {
    auto sizeOf = [&](int i) { return sizes[static_cast<std::size_t>(i)]; };
    auto boldOf = [&](int i) { return static_cast<bool>(bold[static_cast<std::size_t>(i)]); };
    const int n = static_cast<int>(cps.size());
    Shaping out;
    out.advance.assign(cps.size(), 0);
    out.cuttable.assign(cps.size(), true);
    out.glyphs.reserve(cps.size() + 16);
    auto* buffer = static_cast<hb_buffer_t*>(fonts.shapingBuffer());
    struct Out { std::uint32_t glyph; int cluster; float advance, dx, dy; };
    std::vector<Out> shaped;
    std::vector<int> chars, starts, owner, position;
    std::vector<bool> taken;
    chars.reserve(cps.size());
    starts.reserve(cps.size());
    shaped.reserve(cps.size() + 16);
    for (int i = 0; i < n;) {
        if (markup[static_cast<std::size_t>(i)] || cps[static_cast<std::size_t>(i)] == '\n') {
            ++i;
            continue;
        }
        const std::size_t ui = static_cast<std::size_t>(i);
        Run run;
        run.face = faces[ui], run.size = sizeOf(i), run.bold = boldOf(i), run.level = levels[ui], run.first = i;
        const auto script = static_cast<hb_script_t>(scripts[ui]);
        chars.clear();
        int j = i;
        for (; j < n; ++j) {
            const std::size_t uj = static_cast<std::size_t>(j);
            if (markup[uj]) continue;
            if (cps[uj] == '\n' || faces[uj] != run.face || sizeOf(j) != run.size || boldOf(j) != run.bold || levels[uj] != run.level ||
                scripts[uj] != static_cast<std::uint32_t>(script))
                break;
            chars.push_back(j);
        }
        run.end = chars.back() + 1;
        run.glyphsFrom = out.glyphs.size();
        i = j;

        shaped.clear();
        const float boldExtra = run.bold ? static_cast<float>(run.size) / 24.0f : 0.0f;
        if (auto* font = static_cast<hb_font_t*>(run.face->hbFont(run.size))) {
            hb_buffer_clear_contents(buffer);
            hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
            for (int c : chars) hb_buffer_add(buffer, cps[static_cast<std::size_t>(c)], static_cast<unsigned>(c));
            hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
            if (script != HB_SCRIPT_COMMON) hb_buffer_set_script(buffer, script);
            hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(font, buffer, nullptr, 0);
            unsigned count = 0;
            const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
            // Whole pixels, as the rasterised (hinted) glyphs stand: a run then looks the same
            // wherever it starts on a line.
            auto pixels = [](hb_position_t v) { return std::round(static_cast<float>(v) / 64.0f); };
            for (unsigned g = 0; g < count; ++g) {
                float advance = pixels(pos[g].x_advance);
                shaped.push_back({info[g].codepoint, static_cast<int>(info[g].cluster), advance > 0 ? advance + boldExtra : advance,
                                  pixels(pos[g].x_offset), pixels(pos[g].y_offset)});
            }
        } else {
            // A font HarfBuzz cannot read: its glyphs one per character, by FreeType's metrics.
            for (int c : chars) {
                char32_t cp = cps[static_cast<std::size_t>(c)];
                shaped.push_back({run.face->glyphIndex(cp), c, run.face->metrics(cp, run.size, run.bold).advance, 0, 0});
            }
            if (run.level % 2) std::reverse(shaped.begin(), shaped.end());
        }

        // Where each cluster starts among the run's characters (shaping gives clusters as the
        // index of their first character).
        position.assign(static_cast<std::size_t>(run.end - run.first), -1);
        for (std::size_t p = 0; p < chars.size(); ++p) position[static_cast<std::size_t>(chars[p] - run.first)] = static_cast<int>(p);
        starts.assign(chars.size() + 1, 0);
        starts[chars.size()] = 1;
        for (const Out& o : shaped)
            if (o.cluster >= run.first && o.cluster < run.end && position[static_cast<std::size_t>(o.cluster - run.first)] >= 0)
                starts[static_cast<std::size_t>(position[static_cast<std::size_t>(o.cluster - run.first)])] = 1;
        for (std::size_t a = 0; a < shaped.size();) {
            std::size_t b = a;
            while (b < shaped.size() && shaped[b].cluster == shaped[a].cluster) ++b;
            const int cluster = shaped[a].cluster;
            const int at = cluster >= run.first && cluster < run.end ? position[static_cast<std::size_t>(cluster - run.first)] : -1;
            const std::size_t pa = at < 0 ? chars.size() : static_cast<std::size_t>(at);
            std::size_t pb = pa + 1;
            while (pb < chars.size() && !starts[pb]) ++pb;
            if (pa >= chars.size()) {  // a cluster value outside the run's characters: nothing to draw it in
                a = b;
                continue;
            }
            const int end = pb < chars.size() ? chars[pb] : run.end;
            float total = 0;
            for (std::size_t g = a; g < b; ++g) total += shaped[g].advance;
            out.advance[static_cast<std::size_t>(chars[pa])] += total;
            for (std::size_t p = pa + 1; p < pb; ++p) out.cuttable[static_cast<std::size_t>(chars[p])] = false;
            if (b - a == 1 && pb - pa == 1) {
                out.glyphs.push_back({chars[pa], chars[pa], end, shaped[a].glyph, shaped[a].advance, shaped[a].dx, shaped[a].dy, true});
            } else if (b - a <= pb - pa) {
                // Each glyph in the quad of the character it is the glyph of (a vowel sign drawn
                // before its consonant keeps its own quad); the others in order.
                owner.assign(b - a, -1);
                taken.assign(pb - pa, false);
                for (std::size_t g = a; g < b; ++g)
                    for (std::size_t p = pa; p < pb; ++p)
                        if (!taken[p - pa] && run.face->glyphIndex(cps[static_cast<std::size_t>(chars[p])]) == shaped[g].glyph) {
                            owner[g - a] = chars[p], taken[p - pa] = true;
                            break;
                        }
                for (std::size_t g = a, p = pa; g < b; ++g) {
                    if (owner[g - a] >= 0) continue;
                    while (taken[p - pa]) ++p;
                    owner[g - a] = chars[p], taken[p - pa] = true;
                }
                for (std::size_t g = a; g < b; ++g)
                    out.glyphs.push_back({owner[g - a], chars[pa], end, shaped[g].glyph, shaped[g].advance, shaped[g].dx, shaped[g].dy, g == a});
            } else {
                // More glyphs than characters (a vowel sign in two parts): one bitmap of them all.
                std::vector<GlyphPart> parts;
                float pen = 0;
                for (std::size_t g = a; g < b; ++g) {
                    parts.push_back({shaped[g].glyph, static_cast<int>(std::lround(pen + shaped[g].dx)), static_cast<int>(std::lround(shaped[g].dy))});
                    pen += shaped[g].advance;
                }
                out.glyphs.push_back({chars[pa], chars[pa], end, run.face->composite(parts), total, 0, 0, true});
            }
            a = b;
        }
        run.glyphsTo = out.glyphs.size();
        out.runs.push_back(run);
    }
    return out;
}

// The runs of a line in the order they are shown: the Unicode rule that reverses every stretch at
// or above each odd level, highest first.
void showInVisualOrder(std::vector<const Run*>& runs) {
    int highest = 0, lowestOdd = 1 << 10;
    for (const Run* r : runs) {
        highest = std::max(highest, r->level);
        if (r->level % 2) lowestOdd = std::min(lowestOdd, r->level);
    }
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (std::size_t a = 0; a < runs.size();) {
            if (runs[a]->level < level) {
                ++a;
                continue;
            }
            std::size_t b = a;
            while (b < runs.size() && runs[b]->level >= level) ++b;
            std::reverse(runs.begin() + static_cast<std::ptrdiff_t>(a), runs.begin() + static_cast<std::ptrdiff_t>(b));
            a = b;
        }
    }
}

}  // namespace tw::shaping
