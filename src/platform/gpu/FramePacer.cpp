#include "platform/gpu/FramePacer.h"

#include <epoxy/gl.h>

namespace tw {
namespace {
// A frame that has not finished after this long is given up on (a hung or lost device): the pacer
// moves on instead of hanging the frame loop.
constexpr GLuint64 WaitLimitNs = 5'000'000'000ull;
}  // namespace

FramePacer::~FramePacer() {
    if (context_.token().expired()) return;
    for (void* f : fences_) glDeleteSync(static_cast<GLsync>(f));
}

void FramePacer::frameSubmitted() {
    // Fences the driver already passed are dropped without waiting.
    while (!fences_.empty()) {
        auto oldest = static_cast<GLsync>(fences_.front());
        if (glClientWaitSync(oldest, 0, 0) == GL_TIMEOUT_EXPIRED) break;
        glDeleteSync(oldest);
        fences_.pop_front();
    }
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) return;
    glFlush();
    fences_.push_back(fence);
    while (fences_.size() > MaxInFlight) {
        auto oldest = static_cast<GLsync>(fences_.front());
        ++waits_;
        glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, WaitLimitNs);
        glDeleteSync(oldest);
        fences_.pop_front();
    }
}

}  // namespace tw
