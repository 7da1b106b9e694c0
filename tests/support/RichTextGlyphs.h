#pragma once
// Hand-made text generator output for rich-text tests and benchmarks: a monospace layout of a
// parsed text, four vertices per character in character order (top-left, top-right,
// bottom-right, bottom-left), y pointing up. Characters of engine tags ("<b>", "</color>", ...)
// get zero-size quads at the pen position, as a text generator gives them. Owns its arrays;
// view() lends them to the mesh fill.
#include <string>
#include <string_view>
#include <vector>

#include "ui/richtext/RichTextMesh.h"

namespace tw::richtest {

struct HandGenerated {
    std::vector<GlyphVertex> vertices;
    std::vector<GeneratedLine> lines;
    int visibleCharCount = 0;
    GeneratedText view() const { return {vertices, lines, visibleCharCount}; }
};

constexpr float glyphAdvance = 10;
constexpr int lineHeight = 20;

// Lays out `text` with `perLine` glyphs (markup not counted) per line; `visible` < 0 means all.
inline HandGenerated layOut(std::string_view text, int perLine, int visible = -1) {
    HandGenerated g;
    g.vertices.reserve(text.size() * 4);
    int column = 0;
    int row = 0;
    bool lineOpen = false;
    std::size_t markupEnd = 0;  // one past the ">" of the engine tag being skipped
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (k >= markupEnd && text[k] == '<') {
            std::size_t gt = text.find('>', k);
            if (gt != std::string_view::npos) markupEnd = gt + 1;
        }
        bool markup = k < markupEnd;
        if (!markup && column == perLine) {
            column = 0;
            ++row;
            lineOpen = false;
        }
        if (!lineOpen) {
            g.lines.push_back({static_cast<int>(k), -static_cast<float>(row * lineHeight), lineHeight});
            lineOpen = true;
        }
        float x = column * glyphAdvance;
        float top = -static_cast<float>(row * lineHeight);
        float w = markup ? 0 : glyphAdvance;
        float h = markup ? 0 : static_cast<float>(lineHeight);
        Color32 white{255, 255, 255, 255};
        g.vertices.push_back({x, top, 0, white, 0, 1});
        g.vertices.push_back({x + w, top, 0, white, 1, 1});
        g.vertices.push_back({x + w, top - h, 0, white, 1, 0});
        g.vertices.push_back({x, top - h, 0, white, 0, 0});
        if (!markup) ++column;
    }
    g.visibleCharCount = visible < 0 ? static_cast<int>(text.size()) : visible;
    return g;
}

// A label of 1,000 parsed characters carrying 20 effects of ten characters each: five outlines,
// five depth-0 gradients, five underlines and five click ranges, with plain text between them.
inline std::string benchLabel() {
    const char* opens[4] = {"<outline=1,0,#000>", "<gradient=#ff0000,#0000ff>", "<underline>", "<click>"};
    const char* closes[4] = {"</outline>", "</gradient>", "</underline>", "</click>"};
    std::string s;
    int written = 0;
    for (int e = 0; e < 20; ++e) {
        for (int k = 0; k < 40; ++k, ++written) s += static_cast<char>('a' + written % 26);
        s += opens[e % 4];
        for (int k = 0; k < 10; ++k, ++written) s += static_cast<char>('A' + written % 26);
        s += closes[e % 4];
    }
    while (written < 1000) {
        s += static_cast<char>('a' + written % 26);
        ++written;
    }
    return s;
}

}  // namespace tw::richtest
