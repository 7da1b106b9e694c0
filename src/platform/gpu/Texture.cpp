/*
 * Creates, fills, reads back and deletes 2D textures in GL. Both public constructors end in
 * create(), which allocates the storage and passes the texels to upload(). PixelImage rows run top
 * to bottom while GL rows run bottom to top, so upload() and read() flip them and callers see one
 * orientation. The id and the context token travel together: release() needs the token to tell
 * whether the id still names anything.
 */
#include "platform/gpu/Texture.h"

#include <epoxy/gl.h>

#include <utility>

#include "platform/graphics/RenderError.h"

namespace tw {

// Texels are stored bottom row first, as GL addresses them: row 0 of a PixelImage (its top) goes
// to the texture's top, v = 1.
void Texture::create(const GlContext& context, int width, int height, PixelFormat format, bool linearFilter,
                     const std::uint8_t* texels) {
    // Checked before a member changes or a GL name is made, so a refused size leaves nothing to
    // clean up.
    if (width <= 0 || height <= 0 || width > context.maxTextureSize() || height > context.maxTextureSize())
        throw RenderError("texture size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1.." +
                          std::to_string(context.maxTextureSize()));
    token_ = context.token();
    width_ = width;
    height_ = height;
    format_ = format;
    GLuint id = 0;
    glGenTextures(1, &id);
    id_ = id;
    glBindTexture(GL_TEXTURE_2D, id_);
    // Rows are packed without padding. With GL's default alignment of 4, an Alpha8 row 5 texels
    // wide would be read as 8 bytes and the image would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum filter = linearFilter ? GL_LINEAR : GL_NEAREST;
    // Level 0 is the one level allocated. GL's default minifying filter expects mipmaps, and
    // without this setting the texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (format == PixelFormat::RGBA8) {
        // A null pointer reserves storage with undefined contents; the upload() below gives it
        // defined texels.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
        // The stored byte lives in red. The swizzle makes a texel of 128 sample as (1, 1, 1,
        // 128/255), so shaders need no branch for Alpha8.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
    }
    if (texels) {
        PixelImage view;
        view.width = width;
        view.height = height;
        view.format = format;
        view.bytes.assign(texels, texels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                               static_cast<std::size_t>(view.bytesPerPixel()));
        upload(view);
    } else {
        upload(PixelImage::make(width, height, format));
    }
    context.check("creating a " + std::to_string(width) + "x" + std::to_string(height) + " texture");
}

Texture::Texture(const GlContext& context, const PixelImage& image, bool linearFilter) {
    // create() takes a bare pointer and copies width * height * bytesPerPixel bytes from it, so
    // the count must match first: a 4x2 RGBA8 image needs 32.
    if (image.bytes.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                                  static_cast<std::size_t>(image.bytesPerPixel()))
        throw RenderError("texture from pixels: " + std::to_string(image.bytes.size()) + " bytes do not fill " +
                          std::to_string(image.width) + "x" + std::to_string(image.height));
    create(context, image.width, image.height, image.format, linearFilter, image.bytes.data());
}

Texture::Texture(const GlContext& context, int width, int height, PixelFormat format, bool linearFilter) {
    create(context, width, height, format, linearFilter, nullptr);
}

void Texture::upload(const PixelImage& image, int x, int y) {
    if (!id_) throw RenderError("upload into an empty texture");
    if (image.format != format_) throw RenderError("upload of another pixel format into a texture");
    if (x < 0 || y < 0 || x + image.width > width_ || y + image.height > height_)
        throw RenderError("upload of a " + std::to_string(image.width) + "x" + std::to_string(image.height) + " block at (" +
                          std::to_string(x) + ", " + std::to_string(y) + ") outside a " + std::to_string(width_) + "x" +
                          std::to_string(height_) + " texture");
    PixelImage flipped = image.flippedVertically();
    glBindTexture(GL_TEXTURE_2D, id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The block's lowest row is its start in GL. In a texture 100 high, a block 20 high at y = 10
    // starts at GL row 100 - 10 - 20 = 70 and fills rows 70 to 89.
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, height_ - y - image.height, image.width, image.height,
                    format_ == PixelFormat::RGBA8 ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, flipped.bytes.data());
}

PixelImage Texture::read() const {
    PixelImage out = PixelImage::make(width_, height_);
    // The caller may be drawing into a framebuffer of its own, so its binding is saved here and
    // put back before returning.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, id_, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (format_ == PixelFormat::RGBA8) {
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    } else {
        // R8 reads back as red only; spread it into alpha over white as it samples.
        std::vector<std::uint8_t> red(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, red.data());
        // The swizzle applies to sampling, not to framebuffer reads, so red[i] is the stored byte:
        // 77 becomes 255, 255, 255, 77.
        for (std::size_t i = 0; i < red.size(); i += 4) {
            out.bytes[i] = out.bytes[i + 1] = out.bytes[i + 2] = 255;
            out.bytes[i + 3] = red[i];
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fbo);
    return out.flippedVertically();
}

void Texture::release() {
    // An expired token means the context is gone and its names with it, so no GL call is made.
    // Clearing the id makes a second call harmless.
    if (id_ && !token_.expired()) {
        GLuint id = id_;
        glDeleteTextures(1, &id);
    }
    id_ = 0;
}

Texture::~Texture() { release(); }

// The source is left with id 0, so its destructor deletes nothing.
Texture::Texture(Texture&& o) noexcept
    : token_(std::move(o.token_)), id_(std::exchange(o.id_, 0)), width_(o.width_), height_(o.height_), format_(o.format_) {}

Texture& Texture::operator=(Texture&& o) noexcept {
    // Without this test a self-move would delete the texture it is meant to keep. release() must
    // run before token_ is replaced, as the old id belongs to the old token.
    if (this != &o) {
        release();
        token_ = std::move(o.token_);
        id_ = std::exchange(o.id_, 0);
        width_ = o.width_;
        height_ = o.height_;
        format_ = o.format_;
    }
    return *this;
}

}  // namespace tw
