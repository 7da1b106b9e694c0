/*
 * Packs glyph bitmaps into one square Alpha8 image, in rows called shelves, and remembers where
 * each went. A caller asks find() first and hands a missing bitmap to add(), which places it,
 * growing the image or evicting old glyphs through rebuild() when place() finds no room. The pass
 * counter set by beginPass() separates glyphs in current use from those that may go. Changed
 * pixels gather in one dirty rectangle until takeChanges() collects it.
 */
#include "platform/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/engine/Log.h"

namespace tw {

GlyphAtlas::GlyphAtlas(int size, int maxSize)
    : image_(PixelImage::make(size, size, PixelFormat::Alpha8)), maxSize_(std::max(size, maxSize)), dirtyMinX_(size), dirtyMinY_(size) {}

const AtlasGlyph* GlyphAtlas::find(const Key& key) {
    auto it = glyphs_.find(key);
    if (it == glyphs_.end()) return nullptr;
    // The stamp protects the glyph from the eviction test for the rest of this pass.
    it->second.lastUse = pass_;
    return &it->second.glyph;
}

void GlyphAtlas::beginPass() {
    ++pass_;
    evictedThisPass_ = false;
}

void GlyphAtlas::markDirty(int x, int y, int w, int h) {
    dirtyMinX_ = std::min(dirtyMinX_, x);
    dirtyMinY_ = std::min(dirtyMinY_, y);
    dirtyMaxX_ = std::max(dirtyMaxX_, x + w);
    dirtyMaxY_ = std::max(dirtyMaxY_, y + h);
}

// Shelves keep a one-pixel gap between glyphs. With size 1024 and shelfX_ 1000, a glyph 30 wide
// needs 1031, so a new shelf opens below. A false return leaves the shelf position unchanged.
bool GlyphAtlas::place(int width, int height, int& x, int& y) {
    const int size = image_.width;
    if (width + 2 > size || height + 2 > size) return false;
    if (shelfX_ + width + 1 > size) {
        if (shelfY_ + shelfHeight_ + 1 + height + 1 > size) return false;
        shelfX_ = 1;
        shelfY_ += shelfHeight_ + 1;
        shelfHeight_ = 0;
    }
    if (shelfY_ + height + 1 > size) return false;
    x = shelfX_, y = shelfY_;
    shelfX_ += width + 1;
    shelfHeight_ = std::max(shelfHeight_, height);
    return true;
}

// Packs the kept glyphs into a fresh image of `size`: all of them, or (evicting) those of this pass
// and then the most recently used until half the area is taken.
void GlyphAtlas::rebuild(int size, bool evict) {
    std::vector<std::pair<const Key*, Entry*>> order;
    order.reserve(glyphs_.size());
    for (auto& [key, entry] : glyphs_) order.push_back({&key, &entry});
    // Recent glyphs come first, so those of the current pass are placed before older ones can take
    // their room; equal stamps go tallest first, which wastes less shelf height.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        if (a.second->lastUse != b.second->lastUse) return a.second->lastUse > b.second->lastUse;
        return a.second->glyph.height > b.second->glyph.height;
    });
    PixelImage old = std::move(image_);
    image_ = PixelImage::make(size, size, PixelFormat::Alpha8);
    shelfX_ = shelfY_ = 1;
    shelfHeight_ = 0;
    const long long budget = static_cast<long long>(size) * size / 2;
    long long used = 0;
    std::map<Key, Entry> kept;
    for (auto [key, entry] : order) {
        AtlasGlyph g = entry->glyph;
        long long area = static_cast<long long>(g.width + 1) * (g.height + 1);
        // Glyphs of this pass ignore both limits. For a 1024 image older ones share a budget of
        // 524288 pixels, gaps included, which leaves room for new glyphs.
        if (evict && entry->lastUse != pass_ && (used + area > budget || kept.size() >= maxGlyphs / 2)) continue;
        int x = 0, y = 0;
        if (g.width > 0 && g.height > 0) {
            if (!place(g.width, g.height, x, y)) continue;
            for (int row = 0; row < g.height; ++row)
                std::memcpy(&image_.bytes[static_cast<std::size_t>(y + row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)],
                            &old.bytes[static_cast<std::size_t>(g.y + row) * static_cast<std::size_t>(old.width) + static_cast<std::size_t>(g.x)],
                            static_cast<std::size_t>(g.width));
            float s = static_cast<float>(size);
            g.x = x, g.y = y;
            // Row 0 of the image is at v = 1, so the first corner is the lower edge: a 10x20 glyph
            // at (1, 1) in 1024 spans v from 1003/1024 to 1023/1024.
            g.uv = {{static_cast<float>(x) / s, 1.0f - static_cast<float>(y + g.height) / s},
                    {static_cast<float>(x + g.width) / s, 1.0f - static_cast<float>(y) / s}};
            used += area;
        }
        kept.emplace(*key, Entry{g, entry->lastUse});
    }
    if (evict) evictions_ += glyphs_.size() - kept.size();
    // Replacing the map invalidates every pointer and reference that find() or add() gave out
    // earlier, and positions may have moved; the new epoch signals this.
    glyphs_ = std::move(kept);
    dirtyMinX_ = dirtyMinY_ = 0;
    dirtyMaxX_ = dirtyMaxY_ = size;
    ++epoch_;
    ++version_;
}

const AtlasGlyph& GlyphAtlas::add(const Key& key, const std::uint8_t* bitmap, int width, int height, int pitch, int left, int top,
                                  float advance) {
    ++rasterized_;
    // Glyphs without pixels take no area but still count here. One eviction per pass is enough,
    // since another would have to keep this pass's glyphs anyway.
    if (glyphs_.size() >= maxGlyphs && !evictedThisPass_) {
        evictedThisPass_ = true;
        rebuild(image_.width, true);
    }
    AtlasGlyph g;
    g.left = left;
    g.top = top;
    g.advance = advance;
    if (width > 0 && height > 0) {
        int x = 0, y = 0;
        bool placed = place(width, height, x, y);
        // Growing is tried before evicting, doubling up to maxSize_; a glyph too big even for that
        // size triggers no growth.
        while (!placed && image_.width < maxSize_ && width + 2 <= maxSize_ && height + 2 <= maxSize_) {
            rebuild(std::min(maxSize_, image_.width * 2), false);
            placed = place(width, height, x, y);
        }
        if (!placed && !evictedThisPass_ && width + 2 <= image_.width && height + 2 <= image_.width) {
            evictedThisPass_ = true;
            rebuild(image_.width, true);
            placed = place(width, height, x, y);
        }
        if (!placed) {
            if (!reportedFull_)
                Log::error("the glyph atlas (" + std::to_string(image_.width) + "x" + std::to_string(image_.width) +
                           ") cannot hold the glyphs of one label: further glyphs are not drawn");
            reportedFull_ = true;
            // The advance survives with zero size, so the pen still moves. The result is not
            // cached, and the next failure overwrites it.
            empty_ = g;
            return empty_;
        }
        const int size = image_.width;
        // The signed row offset allows a negative pitch, provided bitmap points at the top row.
        for (int row = 0; row < height; ++row)
            std::memcpy(&image_.bytes[static_cast<std::size_t>(y + row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)],
                        bitmap + static_cast<std::ptrdiff_t>(row) * pitch, static_cast<std::size_t>(width));
        g.width = width;
        g.height = height;
        g.x = x, g.y = y;
        float s = static_cast<float>(size);
        g.uv = {{static_cast<float>(x) / s, 1.0f - static_cast<float>(y + height) / s},
                {static_cast<float>(x + width) / s, 1.0f - static_cast<float>(y) / s}};
        markDirty(x, y, width, height);
        ++version_;
    }
    Entry& entry = glyphs_[key] = Entry{g, pass_};
    return entry.glyph;
}

std::optional<std::tuple<int, int, int, int>> GlyphAtlas::takeChanges() {
    if (dirtyMaxX_ < 0) return std::nullopt;
    std::tuple<int, int, int, int> block{dirtyMinX_, dirtyMinY_, dirtyMaxX_ - dirtyMinX_, dirtyMaxY_ - dirtyMinY_};
    // Minimum at the image width and maximum at -1 mean nothing is dirty, and let the next
    // markDirty() set all four edges.
    dirtyMinX_ = dirtyMinY_ = image_.width;
    dirtyMaxX_ = dirtyMaxY_ = -1;
    return block;
}

}  // namespace tw
