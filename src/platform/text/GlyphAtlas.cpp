#include "platform/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

#include "platform/engine/Log.h"

namespace tw {

GlyphAtlas::GlyphAtlas(int size) : image_(PixelImage::make(size, size, PixelFormat::Alpha8)), dirtyMinX_(size), dirtyMinY_(size) {}

const AtlasGlyph* GlyphAtlas::find(const Key& key) const {
    auto it = glyphs_.find(key);
    return it == glyphs_.end() ? nullptr : &it->second;
}

const AtlasGlyph& GlyphAtlas::add(const Key& key, const std::uint8_t* bitmap, int width, int height, int pitch, int left, int top,
                                  float advance) {
    ++rasterized_;
    AtlasGlyph g;
    g.left = left;
    g.top = top;
    g.advance = advance;
    const int size = image_.width;
    if (width > 0 && height > 0) {
        if (shelfX_ + width + 1 > size) {
            shelfX_ = 1;
            shelfY_ += shelfHeight_ + 1;
            shelfHeight_ = 0;
        }
        if (shelfY_ + height + 1 > size || width + 2 > size) {
            if (!reportedFull_) Log::error("the glyph atlas (" + std::to_string(size) + "x" + std::to_string(size) + ") is full: further glyphs are not drawn");
            reportedFull_ = true;
        } else {
            for (int row = 0; row < height; ++row)
                std::memcpy(&image_.bytes[static_cast<std::size_t>(shelfY_ + row) * static_cast<std::size_t>(size) + static_cast<std::size_t>(shelfX_)],
                            bitmap + static_cast<std::ptrdiff_t>(row) * pitch, static_cast<std::size_t>(width));
            g.width = width;
            g.height = height;
            float s = static_cast<float>(size);
            g.uv = {{static_cast<float>(shelfX_) / s, 1.0f - static_cast<float>(shelfY_ + height) / s},
                    {static_cast<float>(shelfX_ + width) / s, 1.0f - static_cast<float>(shelfY_) / s}};
            dirtyMinX_ = std::min(dirtyMinX_, shelfX_);
            dirtyMinY_ = std::min(dirtyMinY_, shelfY_);
            dirtyMaxX_ = std::max(dirtyMaxX_, shelfX_ + width);
            dirtyMaxY_ = std::max(dirtyMaxY_, shelfY_ + height);
            shelfX_ += width + 1;
            shelfHeight_ = std::max(shelfHeight_, height);
            ++version_;
        }
    }
    return glyphs_[key] = g;
}

std::optional<std::tuple<int, int, int, int>> GlyphAtlas::takeChanges() {
    if (dirtyMaxX_ < 0) return std::nullopt;
    std::tuple<int, int, int, int> block{dirtyMinX_, dirtyMinY_, dirtyMaxX_ - dirtyMinX_, dirtyMaxY_ - dirtyMinY_};
    dirtyMinX_ = dirtyMinY_ = image_.width;
    dirtyMaxX_ = dirtyMaxY_ = -1;
    return block;
}

}  // namespace tw
