/*
 * Builds framebuffers around a colour texture and moves pixels out of them. A plain target has one
 * framebuffer, so fbo_ and textureFbo_ are the same; a multisampled one draws into render buffers
 * under fbo_ and needs resolveInto() to bring the result into the texture. Construction may fail
 * at several points, so each GL name goes into its member early and release() can free whatever
 * exists.
 */
#include "platform/gpu/RenderTarget.h"

#include <epoxy/gl.h>

#include "platform/graphics/RenderError.h"

namespace tw {

// A sample count of 1 or less is stored as 0, which the rest of the class reads as not
// multisampled.
RenderTarget::RenderTarget(const GlContext& context, int width, int height, bool depth, int samples)
    : token_(context.token()), color_(context, width, height, PixelFormat::RGBA8, false), samples_(samples > 1 ? samples : 0) {
    // Tests the framebuffer bound at the time of the call, so it has to run before another one is
    // bound.
    auto complete = [&](const char* what) {
        GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE)
            throw RenderError(std::string(what) + std::to_string(width) + "x" + std::to_string(height) + " is incomplete (status " +
                              std::to_string(status) + ")");
    };
    auto renderbuffer = [&](GLenum format) {
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        if (samples_)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, format, width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
        return rb;
    };
    try {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        // Stored before anything can throw, so that release() in the catch block finds it.
        textureFbo_ = fbo;
        glBindFramebuffer(GL_FRAMEBUFFER, textureFbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.id(), 0);
        fbo_ = textureFbo_;
        if (samples_) {
            // The texture's framebuffer is checked here because the multisampled one is bound next
            // and the final check covers only that.
            complete("render target ");
            glGenFramebuffers(1, &fbo);
            fbo_ = fbo;
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            samplesColor_ = renderbuffer(GL_RGBA8);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, samplesColor_);
        }
        if (depth) {
            depth_ = renderbuffer(GL_DEPTH24_STENCIL8);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
        }
        complete(samples_ ? "multisampled render target " : "render target ");
        context.check("creating a render target");
    } catch (...) {
        // Released before the errors are drained, so that an error raised by the deletes is
        // drained as well. The draining stops after 16 tries, as a lost context may go on
        // reporting errors.
        release();  // the destructor does not run for a target that was never made
        // The driver's error belongs to this target: later checks are not to report it again.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        throw;
    }
}

void RenderTarget::release() {
    // A plain target holds the same name in both members; the second becomes 0 and is skipped, so
    // the framebuffer is deleted once.
    for (GLuint fbo : {static_cast<GLuint>(textureFbo_), static_cast<GLuint>(fbo_ != textureFbo_ ? fbo_ : 0)})
        if (fbo) glDeleteFramebuffers(1, &fbo);
    for (GLuint rb : {static_cast<GLuint>(depth_), static_cast<GLuint>(samplesColor_)})
        if (rb) glDeleteRenderbuffers(1, &rb);
    fbo_ = textureFbo_ = depth_ = samplesColor_ = 0;
}

RenderTarget::~RenderTarget() {
    if (!token_.expired()) release();
}

void RenderTarget::resolveInto(unsigned framebuffer) const {
    // The scissor rectangle would also clip the blit. The test stays off afterwards.
    glDisable(GL_SCISSOR_TEST);
    auto blit = [&](unsigned from, unsigned to) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, from);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        glBlitFramebuffer(0, 0, width(), height(), 0, 0, width(), height(), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    // Samples resolve only into a buffer of their own format: the window's is the driver's choice,
    // so it is reached through the colour texture.
    blit(fbo_, framebuffer == 0 ? textureFbo_ : framebuffer);
    // Second step for the window: the samples were averaged into the colour texture above, and
    // this copies the finished pixels on.
    if (framebuffer == 0 && textureFbo_ != fbo_) blit(textureFbo_, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void RenderTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width(), height());
}

void RenderTarget::bindDefault() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

void RenderTarget::clear(float r, float g, float b, float a) const {
    bind();
    // glClear obeys the scissor rectangle, so the test is turned off to reach the whole target.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | (depth_ ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
}

PixelImage RenderTarget::read() const { return read(0, 0, width(), height()); }

PixelImage RenderTarget::read(int x, int y, int w, int h) const {
    // The rectangle must lie wholly inside and not be empty: on a target 100 wide, x 90 with w 10
    // passes and w 11 throws.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width() || y + h > height())
        throw RenderError("read of " + std::to_string(w) + "x" + std::to_string(h) + " at (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") outside a " + std::to_string(width()) + "x" + std::to_string(height()) +
                          " render target");
    // glReadPixels cannot read a multisampled framebuffer, so the samples are averaged into the
    // texture first. Each read of such a target therefore repeats the resolve.
    if (samples_) resolveInto(textureFbo_);
    PixelImage out = PixelImage::make(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, textureFbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    // GL delivers the bottom row first; the flip puts the top row first.
    return out.flippedVertically();
}

}  // namespace tw
