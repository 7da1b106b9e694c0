/*
 * Builds a label's mesh from text with markup. The text is parsed, the parsed text is laid out by
 * the text generator, and the result is converted to the fill's own glyph and line records. The
 * fill then applies its effects, and its quads are appended to the mesh as triangles. Text the
 * parser turns down goes to the plain label instead.
 */
#include "ui/UIRichText.h"

#include <stdexcept>
#include <string>

#include "platform/engine/Engine.h"
#include "platform/uikit/UiRect.h"
#include "platform/text/TextGenerator.h"

namespace tw {
namespace {

// Rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128. Clamping first keeps the cast in range.
std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(clamp01(v) * 255.0f + 0.5f); }

}  // namespace

CharInfoCache& UIRichText::chars() {
    static CharInfoCache shared;
    return shared;
}

void UIRichText::adjustCharsCacheSize(int cacheSize) {
    if (cacheSize > maxCharsCacheSize)
        throw std::invalid_argument("UIRichText.adjustCharsCacheSize: cache size " + std::to_string(cacheSize) +
                                    " is above the largest, " + std::to_string(maxCharsCacheSize));
    chars().adjustCharsCacheSize(cacheSize);
}

void UIRichText::populateMesh(UiMesh& mesh) const {
    usedMarkup_ = false;
    if (!sceneObject().getComponent<UiRect>() || text.empty()) {
        // Drops the previous parse, so parsedText() and effects() don't describe text that is no
        // longer drawn.
        fill_.clear();
        return;
    }
    if (!fill_.parse(text)) {
        Text::populateMesh(mesh);
        return;
    }
    usedMarkup_ = true;
    FontLibrary& fonts = engine().service<FontLibrary>();
    TextGeneration g;
    try {
        g = TextGenerator(fonts).generate(fill_.parsedText(), localRect(), generationSettings());
    } catch (const FontError& e) {
        // A font failure adds nothing to the mesh, though usedMarkup() still answers true.
        fonts.reportOnce(e.what());
        return;
    }

    glyphs_.resize(g.vertices.size());
    for (std::size_t k = 0; k < g.vertices.size(); ++k) {
        const UiVertex& v = g.vertices[k];
        glyphs_[k] = {v.position.x, v.position.y, 0,
                      {toByte(v.color.r), toByte(v.color.g), toByte(v.color.b), toByte(v.color.a)}, v.uv.x, v.uv.y};
    }
    lines_.resize(g.lines.size());
    for (std::size_t l = 0; l < g.lines.size(); ++l) lines_[l] = {g.lines[l].startCharIdx, g.lines[l].topY, g.lines[l].height};
    const GeneratedText generated{glyphs_, lines_, g.characterCountVisible};

    fill_.layout(generated);
    fill_.render(generated, {color.a, pixelsPerUnit}, rich_);

    // Each quad of the fill becomes two triangles, corners in the generator's order.
    mesh.vertices.reserve(mesh.vertices.size() + rich_.vertices.size());
    mesh.indices.reserve(mesh.indices.size() + rich_.vertices.size() / 4 * 6);
    for (std::size_t q = 0; q + 4 <= rich_.vertices.size(); q += 4) {
        // Indices count from the vertices already in the mesh, so the base is taken anew for each
        // quad.
        int base = static_cast<int>(mesh.vertices.size());
        for (std::size_t k = q; k < q + 4; ++k) {
            const GlyphVertex& v = rich_.vertices[k];
            mesh.vertices.push_back({{v.x, v.y},
                                     {v.color.r / 255.0f, v.color.g / 255.0f, v.color.b / 255.0f, v.color.a / 255.0f},
                                     {v.u, v.v}});
        }
        for (int i : {0, 1, 2, 2, 3, 0}) mesh.indices.push_back(base + i);
    }
}

}  // namespace tw
