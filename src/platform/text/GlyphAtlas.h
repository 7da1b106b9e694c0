#pragma once
// GlyphAtlas: one Alpha8 image holding rasterised glyphs of any font and size, packed in shelves. It
// records which block changed since the last upload, so a renderer mirrors it into a texture cheaply,
// and counts rasterisations.
//
// When a glyph finds no room, the atlas doubles its side (up to maxSize); at maxSize it evicts the
// glyphs used least recently (keeping those used in the current pass and the most recent ones, up to
// half its area) and packs the rest afresh. Either way the places of glyphs already handed out change,
// so epoch() advances: meshes built from an older epoch are rebuilt. A pass (one label's layout,
// beginPass()) evicts at most once; if its own glyphs overflow the largest atlas, the rest get an
// empty place (they draw nothing) and the atlas logs it once. Owned by the FontLibrary.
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
    int x = 0, y = 0;            // place in the image (from its top-left)
};

class GlyphAtlas {
public:
    using Key = std::tuple<int, std::uint32_t, int, bool>;  // face, glyph, pixel size, bold
    // Entries (blank glyphs take no area but an entry) past which the atlas evicts as when full.
    static constexpr std::size_t maxGlyphs = 1 << 16;
    explicit GlyphAtlas(int size, int maxSize = 4096);

    // The glyph's entry, marked as used in this pass, or null.
    const AtlasGlyph* find(const Key& key);
    // Places a bitmap (rows top to bottom, `pitch` bytes apart) and returns its entry.
    const AtlasGlyph& add(const Key& key, const std::uint8_t* bitmap, int width, int height, int pitch, int left, int top, float advance);
    // Starts a pass: glyphs found or added from now on count as used by it.
    void beginPass();

    const PixelImage& image() const { return image_; }
    // The block changed since takeChanges() last ran (rows from the top), or empty.
    std::optional<std::tuple<int, int, int, int>> takeChanges();
    std::uint64_t rasterized() const { return rasterized_; }
    std::uint64_t version() const { return version_; }
    // Advances whenever glyphs already handed out move (growth, eviction).
    std::uint64_t epoch() const { return epoch_; }
    std::size_t glyphCount() const { return glyphs_.size(); }
    std::uint64_t evictions() const { return evictions_; }

private:
    struct Entry {
        AtlasGlyph glyph;
        std::uint64_t lastUse = 0;
    };
    bool place(int width, int height, int& x, int& y);
    void rebuild(int size, bool evict);
    void markDirty(int x, int y, int w, int h);

    PixelImage image_;
    int maxSize_;
    std::map<Key, Entry> glyphs_;
    AtlasGlyph empty_;
    int shelfX_ = 1, shelfY_ = 1, shelfHeight_ = 0;
    int dirtyMinX_, dirtyMinY_, dirtyMaxX_ = -1, dirtyMaxY_ = -1;
    std::uint64_t rasterized_ = 0, version_ = 0, epoch_ = 0, pass_ = 1, evictions_ = 0;
    bool evictedThisPass_ = false, reportedFull_ = false;
};

}  // namespace tw
