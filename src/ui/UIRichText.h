#pragma once
// UIRichText: a text label that understands its own markup on top of the text generator's tags.
// Each mesh build parses the label's text (engine tags "color", "b", "i", "size" pass through; the
// label's own tags "outline", "gradient", "text", "shadow", "underline", "click" and "image" become
// effects over ranges of the parsed text), lets the text generator lay out the parsed text in the
// label's rectangle, and fills the mesh from the generator's quads: outline copies first, then the
// plain glyphs, then gradient-recoloured glyphs (RichTextMeshFill). Text without markup, or whose
// first tag fails, is drawn exactly as a plain Text label draws it; a later markup error shows
// "[Rich text error]".
//
// The per-character flags (`chars`) are shared by every rich-text label: meshes are built one at a
// time on the main thread. The cache grows in steps of `charsCacheStep` and never shrinks; the
// label's parser, effect lists and vertex buffers are its own and reused, so a warm rebuild
// allocates nothing per character. Main thread only.
#include <string>
#include <vector>

#include "platform/uikit/Graphic.h"
#include "ui/richtext/RichTextMesh.h"

namespace tw {

class UIRichText : public Text {
public:
    static constexpr int charsCacheStep = CharInfoCache::charsCacheStep;
    // The largest cache the scripts may ask adjustCharsCacheSize for.
    static constexpr int maxCharsCacheSize = 1 << 20;

    // The flags shared by all rich-text labels.
    static CharInfoCache& chars();
    // Grows the shared cache to at least `cacheSize` entries (in steps of 32) and resets every
    // entry's flags. Throws std::invalid_argument above maxCharsCacheSize.
    static void adjustCharsCacheSize(int cacheSize);

    // What the last mesh build drew: whether the markup was used (false: plain text), the parsed
    // text and the effects in drawing order. Empty before the first build.
    bool usedMarkup() const { return usedMarkup_; }
    const std::string& parsedText() const { return fill_.parsedText(); }
    const std::vector<Effect>& effects() const { return fill_.effects(); }

    // Generator positions are in the label's own units already: one unit per pixel of the canvas.
    static constexpr float pixelsPerUnit = 1;

protected:
    void populateMesh(UiMesh& mesh) const override;

private:
    // The mesh build is a const hook; the fill's reusable state is scratch space of the label.
    mutable RichTextMeshFill fill_{chars()};
    mutable RichMesh rich_;
    mutable std::vector<GlyphVertex> glyphs_;
    mutable std::vector<GeneratedLine> lines_;
    mutable bool usedMarkup_ = false;
};

}  // namespace tw
