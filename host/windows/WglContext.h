// An OpenGL core context made the way a Windows host makes one: a hidden
// window, a legacy context to reach wglCreateContextAttribsARB, then the
// requested core profile, current on this thread with GLEW loaded for it.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace winhost {

class WglContext {
public:
    // Null on failure, with the reason in *error.
    static std::unique_ptr<WglContext> Create(int major, int minor, std::string* error);
    ~WglContext();
    WglContext(const WglContext&) = delete;
    WglContext& operator=(const WglContext&) = delete;

    HGLRC handle() const { return context_; }

private:
    WglContext() = default;

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

}  // namespace winhost
