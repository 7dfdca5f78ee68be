/*
 * Creates, switches and destroys OpenGL contexts through EGL on Mesa's surfaceless platform. The
 * contexts share one process-wide EGL display, opened and checked on first use, and a failure to
 * open it is kept and reported again by later Create calls. Create binds the OpenGL API, then
 * tries the context versions in order. A new context is not yet current: MakeCurrent has to run on
 * the thread that will issue GL calls.
 */
#include "host/core/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

namespace ffglhost {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

// Reading eglGetError also resets it, so this must run right after the failed call and once per
// failure. The longest text built here, for a forward-compatible debug context, takes 89
// characters with a four-digit code and fits the buffer; snprintf would cut a longer one.
std::string EglErrorText(const char* what) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buffer;
}

// Matches whole space-separated words, since one extension name can be the start of another:
// "EGL_KHR_image" must not be found in "EGL_KHR_image_base". A null list counts as empty.
bool HasExtension(const char* list, const char* name) {
    if (!list)
        return false;
    const size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p; p = std::strstr(p + length, name)) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == '\0' || p[length] == ' ';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    std::string error;
};

// The display is stored in the result only after the last check, so a display other than
// EGL_NO_DISPLAY means every requirement was met; otherwise error holds the reason.
DisplayState OpenSurfacelessDisplay() {
    DisplayState state;
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        state.error = "EGL has no EGL_MESA_platform_surfaceless (is Mesa's libegl-mesa0 installed?)";
        return state;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        state.error = "eglGetPlatformDisplayEXT is not available";
        return state;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        state.error = EglErrorText("eglGetPlatformDisplayEXT");
        return state;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        state.error = EglErrorText("eglInitialize");
        return state;
    }
    const char* displayExtensions = eglQueryString(display, EGL_EXTENSIONS);
    // CreateCoreContext passes no config and MakeCurrent binds no surface; each relies on one of
    // these extensions.
    for (const char* needed : {"EGL_KHR_no_config_context", "EGL_KHR_surfaceless_context"}) {
        if (!HasExtension(displayExtensions, needed)) {
            state.error = std::string("EGL display lacks ") + needed;
            return state;
        }
    }
    state.display = display;
    return state;
}

// One display for the whole process: contexts come and go, but terminating the
// display under a plugin that still holds GL state would pull the driver away.
const DisplayState& SharedDisplay() {
    static const DisplayState state = OpenSurfacelessDisplay();
    return state;
}

EGLContext CreateCoreContext(EGLDisplay display, int major, int minor, const ContextRequest& request) {
    // The flags of EGL_KHR_create_context rather than EGL 1.5's own
    // attributes: a display without robustness (Mesa's softpipe) stays at
    // EGL 1.4 and refuses those attributes even when they ask for nothing.
    const EGLint flags = (request.forwardCompatible ? EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR : 0) |
                         (request.debug ? EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR : 0);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, major,
        EGL_CONTEXT_MINOR_VERSION, minor,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_CONTEXT_FLAGS_KHR, flags,
        EGL_NONE,
    };
    return eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

// How the failure names the context it could not make.
std::string Described(const ContextRequest& request) {
    // Names 4.1 because that is the last version Create tries, and the EGL error reported with it
    // belongs to that attempt.
    std::string text = "OpenGL 4.1 core";
    if (request.forwardCompatible)
        text += ", forward-compatible";
    if (request.debug)
        text += ", debug";
    return text;
}

}  // namespace

std::unique_ptr<GLContext> GLContext::Create(std::string* error, const ContextRequest& request) {
    const DisplayState& shared = SharedDisplay();
    if (shared.display == EGL_NO_DISPLAY) {
        SetError(error, shared.error);
        return nullptr;
    }
    // The bound API is per thread and starts as OpenGL ES, so without this eglCreateContext would
    // not make a desktop GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        SetError(error, EglErrorText("eglBindAPI(EGL_OPENGL_API)"));
        return nullptr;
    }
    const int versions[][2] = {{4, 5}, {4, 1}};
    for (const auto& version : versions) {
        EGLContext context = CreateCoreContext(shared.display, version[0], version[1], request);
        // The object records the version asked for; the driver may return a later compatible one.
        if (context != EGL_NO_CONTEXT)
            return std::unique_ptr<GLContext>(new GLContext(context, version[0], version[1]));
    }
    SetError(error, EglErrorText(("eglCreateContext for " + Described(request)).c_str()));
    return nullptr;
}

GLContext::~GLContext() {
    EGLDisplay display = SharedDisplay().display;
    // Destroying a current context only defers its deletion; release it so the
    // driver frees it now and the thread is not left pointing at a dead context.
    if (IsCurrent())
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, static_cast<EGLContext>(context_));
}

bool GLContext::MakeCurrent() {
    // Bound again because this thread may not be the one that ran Create, and eglGetCurrentContext
    // in IsCurrent answers for the bound API.
    eglBindAPI(EGL_OPENGL_API);
    return eglMakeCurrent(SharedDisplay().display, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_)) ==
           EGL_TRUE;
}

bool GLContext::IsCurrent() const {
    return eglGetCurrentContext() == static_cast<EGLContext>(context_);
}

void GLContext::ClearCurrent() {
    const DisplayState& shared = SharedDisplay();
    if (shared.display != EGL_NO_DISPLAY)
        eglMakeCurrent(shared.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}  // namespace ffglhost
