#pragma once
// GlyphAtlas: one Alpha8 image holding rasterised glyphs, packed in shelves. It records which
// block changed since the last upload, so a renderer mirrors it into a texture cheaply, and counts
// rasterisations. When full, further glyphs get an empty place (they draw nothing) and the atlas
// logs it once. Owned by the FontLibrary.
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>

#include "platform/graphics/PixelImage.h"
#include "platform/engine/Math.h"

namespace tw {

struct AtlasGlyph {
    UiRectArea uv;               // texture coordinates, v up (row 0 of the image at v = 1)
    int width = 0, height = 0;   // bitmap size in pixels
    int left = 0, top = 0;       // offset from the pen: right, and up from the baseline
    float advance = 0;
};

class GlyphAtlas {
public:
    using Key = std::tuple<int, char32_t, int, bool>;  // face, codepoint, pixel size, bold
    explicit GlyphAtlas(int size);

    const AtlasGlyph* find(const Key& key) const;
    // Places a bitmap (rows top to bottom, `pitch` bytes apart) and returns its entry.
    const AtlasGlyph& add(const Key& key, const std::uint8_t* bitmap, int width, int height, int pitch, int left, int top, float advance);

    const PixelImage& image() const { return image_; }
    // The block changed since takeChanges() last ran (rows from the top), or empty.
    std::optional<std::tuple<int, int, int, int>> takeChanges();
    std::uint64_t rasterized() const { return rasterized_; }
    std::uint64_t version() const { return version_; }

private:
    PixelImage image_;
    std::map<Key, AtlasGlyph> glyphs_;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    int dirtyMinX_, dirtyMinY_, dirtyMaxX_ = -1, dirtyMaxY_ = -1;
    std::uint64_t rasterized_ = 0, version_ = 0;
    bool reportedFull_ = false;
};

}  // namespace tw
