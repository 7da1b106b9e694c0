// Fuzzes rich-text labels: the markup parser over any text, then the mesh fill over a text
// generator's output shaped by the input, including output that disagrees with the parsed text
// (fewer quads, a visible count past the end, lines out of order or out of range). The input's
// first four bytes shape the generator (glyphs per line, visible count, quads given, line table),
// the rest is the label's text. Checks: a parse never fails loudly, effect ranges lie inside the
// parsed text, a second parse of the same text gives the same result, and the mesh holds no more
// than the bounded number of copies per effect character, all at finite positions.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ui/richtext/RichTextMesh.h"

namespace {

using namespace tw;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "rich text fuzz: %s\n", what);
    std::abort();
}

struct Generated {
    std::vector<GlyphVertex> vertices;
    std::vector<GeneratedLine> lines;
};

// A monospace layout of `length` characters, shaped by the control bytes.
Generated generate(int length, std::uint8_t perLineByte, std::uint8_t quadsByte, std::uint8_t linesByte) {
    Generated g;
    int perLine = perLineByte % 64 + 1;
    int quads = quadsByte < 128 ? length : std::max(0, length - quadsByte % 16);
    for (int c = 0; c < quads; ++c) {
        float x = static_cast<float>(c % perLine) * 10;
        float top = -static_cast<float>(c / perLine) * 20;
        Color32 white{255, 255, 255, 255};
        g.vertices.push_back({x, top, 0, white, 0, 1});
        g.vertices.push_back({x + 10, top, 0, white, 1, 1});
        g.vertices.push_back({x + 10, top - 20, 0, white, 1, 0});
        g.vertices.push_back({x, top - 20, 0, white, 0, 0});
    }
    for (int start = 0, row = 0; start < length || row == 0; start += perLine, ++row)
        g.lines.push_back({start, -static_cast<float>(row) * 20, 20});
    switch (linesByte % 4) {
        case 1: g.lines.clear(); break;
        case 2:  // lines out of order and out of range, one of zero height
            g.lines.push_back({-5, 0, 0});
            g.lines.push_back({length + 7, -40, 20});
            if (g.lines.size() > 2) std::swap(g.lines.front(), g.lines[g.lines.size() / 2]);
            break;
        case 3: g.lines.resize(1); break;
        default: break;
    }
    return g;
}

bool sameEffects(const std::vector<Effect>& a, const std::vector<Effect>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!(a[k] == b[k])) return false;
    }
    return true;
}

CharInfoCache sharedChars;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t perLine = data[0], visibleByte = data[1], quadsByte = data[2], linesByte = data[3];
    std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);

    RichTextMarkup markup;
    bool parsed = markup.parse(text);
    if (parsed) {
        int length = static_cast<int>(markup.parsedText().size());
        for (const Effect& e : markup.effects())
            if (e.ia < 0 || e.ia > e.ib || e.ib > length) fail("effect range outside the parsed text");
        RichTextMarkup again;
        if (!again.parse(text) || again.parsedText() != markup.parsedText() ||
            !sameEffects(again.effects(), markup.effects()))
            fail("a second parse differs");
        if (markup.parse(text) != parsed || !sameEffects(again.effects(), markup.effects()))
            fail("a reused parser differs");
    }

    RichTextMeshFill fill(sharedChars);
    if (fill.parse(text) != parsed) fail("the fill's parse differs from the markup's");
    if (!parsed) return 0;
    // The fill counts characters as the text generator decodes them.
    const int length = fill.characterCount();
    if (length > static_cast<int>(fill.parsedText().size())) fail("more characters than bytes");
    for (const Effect& e : fill.effects())
        if (e.ia < 0 || e.ia > e.ib || e.ib > length) fail("effect range outside the parsed characters");
    Generated g = generate(length, perLine, quadsByte, linesByte);
    int visible = visibleByte == 255 ? length + 3 : length * visibleByte / 254;
    GeneratedText view{g.vertices, g.lines, visible};
    fill.layout(view);
    RichMesh mesh;
    RichTextStyle style{static_cast<float>(linesByte) / 255.0f, 1.0f + static_cast<float>(perLine % 4)};
    fill.render(view, style, mesh);

    long bound = 0;
    for (const Effect& e : fill.effects())
        bound += static_cast<long>(e.ib - e.ia) * 4 * (1 + RichTextMeshFill::maxOutlinePrecision);
    if (mesh.quadCount() > bound) fail("more quads than the effects allow");
    if (mesh.vertices.size() % 4 != 0) fail("a partial quad");
    for (const GlyphVertex& v : mesh.vertices)
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) fail("a vertex off the plane");
    if (sharedChars.size() < length || sharedChars.size() % CharInfoCache::charsCacheStep != 0)
        fail("the character cache is not sized in steps");
    return 0;
}
