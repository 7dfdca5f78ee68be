#include "platform/Context.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <OpenGL/OpenGL.h>
#else
#include <dlfcn.h>
#include <mutex>
#endif

namespace platform {

#if defined(_WIN32)

void* CurrentContextKey() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

#elif defined(__APPLE__)

void* CurrentContextKey() { return reinterpret_cast<void*>(CGLGetCurrentContext()); }

#else

namespace {

using GetCurrentContextFn = void* (*)();

// A host may drive us through EGL or GLX; we link neither, so look both up in
// whatever the process has loaded. The host's libraries may have been opened
// locally, hence the RTLD_NOLOAD fallback by soname.
GetCurrentContextFn FindLoaded(const char* symbol, const char* const* libraries) {
    if (void* found = dlsym(RTLD_DEFAULT, symbol)) return reinterpret_cast<GetCurrentContextFn>(found);
    for (const char* const* name = libraries; *name; ++name) {
        if (void* handle = dlopen(*name, RTLD_LAZY | RTLD_NOLOAD)) {
            void* found = dlsym(handle, symbol);
            dlclose(handle);
            if (found) return reinterpret_cast<GetCurrentContextFn>(found);
        }
    }
    return nullptr;
}

struct ContextQueries {
    GetCurrentContextFn egl = nullptr;
    GetCurrentContextFn glx = nullptr;
};

const ContextQueries& Queries() {
    static ContextQueries queries;
    static std::once_flag once;
    std::call_once(once, [] {
        static const char* const eglLibraries[] = {"libEGL.so.1", "libEGL.so", nullptr};
        static const char* const glxLibraries[] = {"libGLX.so.0", "libGL.so.1", "libGL.so", nullptr};
        queries.egl = FindLoaded("eglGetCurrentContext", eglLibraries);
        queries.glx = FindLoaded("glXGetCurrentContext", glxLibraries);
    });
    return queries;
}

}  // namespace

void* CurrentContextKey() {
    const ContextQueries& queries = Queries();
    if (queries.egl) {
        if (void* context = queries.egl()) return context;
    }
    if (queries.glx) {
        if (void* context = queries.glx()) return context;
    }
    return nullptr;
}

#endif

}  // namespace platform
