/*
 * Makes or adopts the EGL context that GL code draws with, and checks that it is used properly.
 * createHeadless walks EGL's steps in their required order (display, initialize, API, config,
 * context, make current) and stores each handle once it is valid, so that the destructor can undo
 * a half-finished attempt. adoptCurrent takes whatever is current on the calling thread and marks
 * it as not owned. Both read the GL limits last, since those need a current context, and end in
 * check(), which turns a pending GL error into a RenderError.
 */
#include "platform/gpu/GlContext.h"

#include <cstdio>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "platform/graphics/RenderError.h"

namespace tw {
namespace {

// A code outside the list comes out as its decimal number rather than being lost.
std::string eglErrorName(EGLint e) {
    switch (e) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: return "EGL error " + std::to_string(e);
    }
}

// eglGetError reports the latest EGL call on this thread and resets the code, so call this
// straight after the step that failed, with no other EGL call between.
[[noreturn]] void fail(const std::string& step) {
    throw RenderError("cannot create the headless OpenGL ES context: " + step + " failed (" + eglErrorName(eglGetError()) + ")");
}

}  // namespace

std::unique_ptr<GlContext> GlContext::createHeadless(int esMajorVersion) {
    if (!epoxy_has_egl())
        throw RenderError("cannot create the headless OpenGL ES context: no EGL library could be loaded (libEGL.so.1)");
    // Asking without a display yields the client extensions. An EGL that cannot answer returns
    // null, which becomes an empty string and ends in the surfaceless error below.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    std::string ext = clientExtensions ? clientExtensions : "";
    if (ext.find("EGL_MESA_platform_surfaceless") == std::string::npos || ext.find("EGL_EXT_platform_base") == std::string::npos)
        throw RenderError("cannot create the headless OpenGL ES context: EGL offers no surfaceless platform "
                          "(EGL_MESA_platform_surfaceless; install libegl-mesa0 and libgl1-mesa-dri)");
    std::unique_ptr<GlContext> c(new GlContext());
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) fail("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) fail("eglInitialize");
    // Stored only after eglInitialize succeeded: a throw before this leaves display_ null and the
    // destructor does nothing, while a throw after it makes the destructor unbind and destroy what
    // context_ holds.
    c->display_ = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) fail("eglBindAPI(EGL_OPENGL_ES_API)");
    // The sizes are minimums. The surface type is spelled out because EGL otherwise asks for
    // window support, which a platform without windows need not offer.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                       EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count)) fail("eglChooseConfig");
    // eglChooseConfig also succeeds when nothing matches, so an empty result is tested apart and
    // has no EGL error to name.
    if (count == 0) throw RenderError("cannot create the headless OpenGL ES context: no EGL config with 8-bit RGBA for OpenGL ES 3");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, esMajorVersion, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) fail("eglCreateContext for OpenGL ES " + std::to_string(esMajorVersion) + ".0");
    c->context_ = context;
    // Without a surface there is no default framebuffer to draw into: drawing needs a framebuffer
    // object such as a RenderTarget.
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) fail("eglMakeCurrent without a surface");
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c->maxTextureSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &c->maxSamples_);
    c->check("context creation");
    return c;
}

std::unique_ptr<GlContext> GlContext::adoptCurrent() {
    EGLContext context = eglGetCurrentContext();
    if (context == EGL_NO_CONTEXT) throw RenderError("no current EGL context to render with");
    std::unique_ptr<GlContext> c(new GlContext());
    c->display_ = eglGetCurrentDisplay();
    c->context_ = context;
    // Keeps the destructor from unbinding or destroying a context that belongs to the window.
    c->owned_ = false;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c->maxTextureSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &c->maxSamples_);
    c->check("adopting the window's context");
    return c;
}

GlContext::~GlContext() {
    // Tokens expire first, for adopted contexts too, so GL resources destroyed later skip their
    // delete calls.
    alive_.reset();
    auto display = static_cast<EGLDisplay>(display_);
    if (!display || !owned_) return;
    // A context still current on a thread is only marked for destruction, so it is unbound before
    // eglDestroyContext.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display, static_cast<EGLContext>(context_));
    // The display is the process's one surfaceless display, shared by every context: it stays
    // initialized (and its driver loaded) until the process ends.
    eglReleaseThread();
}

std::string GlContext::rendererName() const {
    auto str = [](GLenum name) {
        const auto* s = glGetString(name);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string("?");
    };
    return str(GL_RENDERER) + ", " + str(GL_VERSION);
}

// The thread is tested first because EGL's current context is per thread: a call from another
// thread would otherwise be reported as a lost context. glGetError also clears the error it
// returns, so the same error is not blamed on the next step.
void GlContext::check(const std::string& during) const {
    if (!onOwnThread()) throw RenderError("GL call outside the thread that made the context, during " + during);
    if (eglGetCurrentContext() != static_cast<EGLContext>(context_))
        throw RenderError("the OpenGL ES context is not current (lost or released), during " + during);
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) return;
    if (e == GL_CONTEXT_LOST) throw RenderError("the OpenGL ES context was lost, during " + during);
    char hex[16];
    // GL_INVALID_OPERATION, for example, is shown as 0x0502.
    std::snprintf(hex, sizeof hex, "0x%04X", e);
    throw RenderError("OpenGL ES error " + std::string(hex) + " during " + during);
}

}  // namespace tw
