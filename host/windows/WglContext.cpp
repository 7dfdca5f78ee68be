/*
 * Builds a window, its device context and an OpenGL context in strict order, storing each handle
 * in the half-made object as soon as it exists. An early return from Create therefore lets the
 * destructor release whatever was reached, which is why the destructor tolerates nulls. The
 * temporary legacy context stays out of the object and is deleted by Create itself. On success the
 * new context is current on the calling thread with the GL entry points loaded. The object has to
 * be destroyed on that same thread, because Windows lets a window be destroyed only by the thread
 * that made it.
 */
#include "host/windows/WglContext.h"

#include <GL/glew.h>

namespace winhost {
namespace {

// From the WGL_ARB_create_context(_profile) extensions.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextFlags = 0x2094;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;
using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"ffgl-winhost";

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// The class is never unregistered, so a second Create in the same process finds it there, and that
// counts as success. CS_OWNDC gives the window a device context of its own, which keeps its pixel
// format.
bool RegisterWindowClass() {
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<WglContext> WglContext::Create(int major, int minor, std::string* error) {
    std::unique_ptr<WglContext> result(new WglContext());
    if (!RegisterWindowClass()) {
        SetError(error, "RegisterClassExW failed");
        return nullptr;
    }
    // Never shown: the plugin draws into our framebuffer objects only.
    result->window_ = CreateWindowExW(0, kWindowClass, L"ffgl-winhost", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN |
                                      WS_CLIPSIBLINGS, 0, 0, 64, 64, nullptr, nullptr, GetModuleHandleW(nullptr),
                                      nullptr);
    if (!result->window_) {
        SetError(error, "CreateWindowExW failed");
        return nullptr;
    }
    result->dc_ = GetDC(result->window_);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    // ChoosePixelFormat returns the nearest match to the request, or 0 for none. A window's format
    // can be set just once and must be in place before wglCreateContext.
    const int formatIndex = ChoosePixelFormat(result->dc_, &format);
    if (formatIndex == 0 || !SetPixelFormat(result->dc_, formatIndex, &format)) {
        SetError(error, "no OpenGL pixel format for the window");
        return nullptr;
    }

    HGLRC legacy = wglCreateContext(result->dc_);
    if (!legacy || !wglMakeCurrent(result->dc_, legacy)) {
        if (legacy) wglDeleteContext(legacy);
        SetError(error, "wglCreateContext failed");
        return nullptr;
    }
    // wglGetProcAddress needs a current context, so the legacy one has to stay bound until this
    // lookup is done.
    const auto createContextAttribs = reinterpret_cast<CreateContextAttribs>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    const int attributes[] = {kContextMajorVersion, major, kContextMinorVersion, minor, kContextFlags, 0,
                              kContextProfileMask, kContextCoreProfileBit, 0};
    if (createContextAttribs) result->context_ = createContextAttribs(result->dc_, nullptr, attributes);
    // Dropped before either result is examined, so no return below can leak it.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!createContextAttribs) {
        SetError(error, "the driver has no wglCreateContextAttribsARB");
        return nullptr;
    }
    if (!result->context_) {
        SetError(error, "wglCreateContextAttribsARB refused OpenGL " + std::to_string(major) + "." +
                            std::to_string(minor) + " core");
        return nullptr;
    }
    if (!wglMakeCurrent(result->dc_, result->context_)) {
        SetError(error, "wglMakeCurrent failed for the core context");
        return nullptr;
    }
    // Our own loader, separate from the plugin's, as a real host's would be.
    glewExperimental = GL_TRUE;
    // Entry points are looked up through the current context, hence after wglMakeCurrent.
    const GLenum loaded = glewInit();
    // glewInit probes with calls a core profile rejects; those errors are its.
    for (int drained = 0; drained < 16 && glGetError() != GL_NO_ERROR; ++drained) {
    }
    if (loaded != GLEW_OK) {
        if (error) *error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(loaded));
        return nullptr;
    }
    return result;
}

// Goes backwards through Create: context, device context, window.
WglContext::~WglContext() {
    if (context_) {
        if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context_);
    }
    if (dc_) ReleaseDC(window_, dc_);
    if (window_) DestroyWindow(window_);
}

}  // namespace winhost
