// An OpenGL core-profile context with no window, so the host can run plugins
// on headless machines (CI has no display and no GPU; Mesa renders on the CPU).
#pragma once

#include <memory>
#include <string>

namespace ffglhost {

// What a context is asked for beyond its version and profile.
struct ContextRequest {
    // Nothing deprecated is left, as in every core context macOS gives: a
    // plugin that runs here leans on nothing a Mac would refuse.
    bool forwardCompatible = false;
    // The driver may then check more and explain in debug messages what it
    // refuses or warns about (GLDebugOutput.h routes them).
    bool debug = false;
};

class GLContext {
public:
    // Asks for 4.5 core and settles for 4.1 core. Each context is independent:
    // no names are shared with any other context. Null on failure, with the
    // reason in *error when error is not null.
    static std::unique_ptr<GLContext> Create(std::string* error = nullptr, const ContextRequest& request = {});

    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes this context current on the calling thread, with no surface bound.
    bool MakeCurrent();
    bool IsCurrent() const;
    // Leaves the calling thread with no current context.
    static void ClearCurrent();

    // The EGLContext, for code that must compare contexts.
    void* nativeHandle() const { return context_; }
    int majorVersion() const { return major_; }
    int minorVersion() const { return minor_; }

private:
    GLContext(void* context, int major, int minor) : context_(context), major_(major), minor_(minor) {}

    void* context_;
    int major_;
    int minor_;
};

}  // namespace ffglhost
