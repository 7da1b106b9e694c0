#pragma once
// GlContext: an OpenGL ES 3.0 context, made current on the thread that creates it. The headless form
// runs on EGL's surfaceless platform (Mesa's llvmpipe on a machine without a display) and renders
// only into RenderTargets. GL entry points come through libepoxy.
//
// Ownership: the context owns its EGL context and destroys it with itself; the EGL display is the
// process's one surfaceless display, shared by all contexts and left initialized until exit. Textures, render targets and shaders made while it is current hold a ContextToken and
// free their GL objects only while the context still lives. All GL calls belong on the thread that
// made the context (the engine's main thread).
#include <memory>
#include <string>
#include <thread>

namespace tw {

// Held by GL resources: expired once the context is gone, so a late destructor skips the GL call.
using ContextToken = std::weak_ptr<const int>;

class GlContext {
public:
    // A surfaceless OpenGL ES context of the given major version. Throws RenderError naming the EGL
    // step that failed (no surfaceless platform, no display, no matching config, context creation).
    static std::unique_ptr<GlContext> createHeadless(int esMajorVersion = 3);
    // Wraps the EGL context current on this thread (a window's, made by SDL) without owning it.
    static std::unique_ptr<GlContext> adoptCurrent();
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    ContextToken token() const { return alive_; }
    // The driver's renderer and version strings, for logs.
    std::string rendererName() const;
    // Throws RenderError when the context was lost or a GL error is pending, naming `during`.
    void check(const std::string& during) const;
    bool onOwnThread() const { return std::this_thread::get_id() == thread_; }
    int maxTextureSize() const { return maxTextureSize_; }
    // The most samples per pixel a multisampled render buffer may have here.
    int maxSamples() const { return maxSamples_; }

private:
    GlContext() = default;
    void* display_ = nullptr;
    void* context_ = nullptr;
    bool owned_ = true;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
    std::thread::id thread_ = std::this_thread::get_id();
    int maxTextureSize_ = 0;
    int maxSamples_ = 0;
};

}  // namespace tw
