#pragma once
// RenderTarget: an off-screen framebuffer with an RGBA8 colour texture and an optional depth buffer.
// Bind it, draw, and read the pixels back top row first. A multisampled one (samples above 1) draws
// into multisampled render buffers instead; resolveInto() averages them into another framebuffer,
// and read() resolves into its own colour texture first. It owns its framebuffers, colour texture
// and render buffers and frees them when destroyed (while its context lives).
#include "platform/gpu/Texture.h"

namespace tw {

class RenderTarget {
public:
    RenderTarget(const GlContext& context, int width, int height, bool depth = false, int samples = 0);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Draws go to this target, over its whole size, from now on.
    void bind() const;
    static void bindDefault();
    void clear(float r, float g, float b, float a) const;
    // The pixels, rows top to bottom; a rectangle given from the bottom-left corner in pixels.
    PixelImage read() const;
    PixelImage read(int x, int y, int width, int height) const;

    const Texture& color() const { return color_; }
    // Where draws go (the multisampled buffers of a multisampled target).
    unsigned framebuffer() const { return fbo_; }
    bool hasDepth() const { return depth_ != 0; }
    int samples() const { return samples_; }
    // Copies the colour into `framebuffer` (of this target's size; 0 is the window's), averaging
    // the samples.
    void resolveInto(unsigned framebuffer) const;
    int width() const { return color_.width(); }
    int height() const { return color_.height(); }

private:
    void release();
    ContextToken token_;
    Texture color_;
    unsigned fbo_ = 0, depth_ = 0;
    int samples_ = 0;
    // The colour texture's framebuffer: fbo_ itself, or (multisampled) the one resolved into.
    unsigned textureFbo_ = 0, samplesColor_ = 0;
};

}  // namespace tw
