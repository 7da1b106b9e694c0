#include "platform/gpu/RenderTarget.h"

#include <epoxy/gl.h>

#include "platform/graphics/RenderError.h"

namespace tw {

RenderTarget::RenderTarget(const GlContext& context, int width, int height, bool depth)
    : token_(context.token()), color_(context, width, height, PixelFormat::RGBA8, false) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    fbo_ = fbo;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_.id(), 0);
    if (depth) {
        GLuint rb = 0;
        glGenRenderbuffers(1, &rb);
        depth_ = rb;
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        throw RenderError("render target " + std::to_string(width) + "x" + std::to_string(height) + " is incomplete (status " +
                          std::to_string(status) + ")");
    context.check("creating a render target");
}

RenderTarget::~RenderTarget() {
    if (token_.expired()) return;
    GLuint fbo = fbo_, rb = depth_;
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (rb) glDeleteRenderbuffers(1, &rb);
}

void RenderTarget::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glViewport(0, 0, width(), height());
}

void RenderTarget::bindDefault() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

void RenderTarget::clear(float r, float g, float b, float a) const {
    bind();
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | (depth_ ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
}

PixelImage RenderTarget::read() const { return read(0, 0, width(), height()); }

PixelImage RenderTarget::read(int x, int y, int w, int h) const {
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > width() || y + h > height())
        throw RenderError("read of " + std::to_string(w) + "x" + std::to_string(h) + " at (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") outside a " + std::to_string(width()) + "x" + std::to_string(height()) +
                          " render target");
    PixelImage out = PixelImage::make(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.bytes.data());
    return out.flippedVertically();
}

}  // namespace tw
