#pragma once
// Texture: a GL texture of RGBA8 or Alpha8 texels. Alpha8 textures sample as white with the texel as
// alpha, so glyph atlases and masks draw through the same shaders as colour images. A Texture owns
// its GL name and deletes it when destroyed (while its context lives); it is movable, not copyable.
// Made, updated and destroyed on the context's thread.
#include <cstdint>
#include <string>

#include "platform/gpu/GlContext.h"
#include "platform/graphics/PixelImage.h"

namespace tw {

class Texture {
public:
    Texture() = default;
    // A texture of `image`'s size and texels (rows top to bottom; row 0 is sampled at v = 1).
    // Throws RenderError for a size of 0 or above the driver's maximum.
    Texture(const GlContext& context, const PixelImage& image, bool linearFilter = true);
    // An empty (zeroed) texture of the given size.
    Texture(const GlContext& context, int width, int height, PixelFormat format, bool linearFilter = true);
    ~Texture();
    Texture(Texture&& other) noexcept;
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Replaces the texels of the block at (x, y) from the top-left with `image` (same format).
    void upload(const PixelImage& image, int x = 0, int y = 0);
    // Reads the texels back (rows top to bottom) through a framebuffer; RGBA8 result.
    PixelImage read() const;

    unsigned id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    explicit operator bool() const { return id_ != 0; }

private:
    void release();
    void create(const GlContext& context, int width, int height, PixelFormat format, bool linearFilter, const std::uint8_t* texels);
    ContextToken token_;
    unsigned id_ = 0;
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::RGBA8;
};

}  // namespace tw
