#include "faults/GLFaultInjector.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vqfaults {
namespace {

constexpr std::array<GLFunction, kGLFunctionCount> kAll = {
    GLFunction::TexImage2D,    GLFunction::BufferData,      GLFunction::GenTextures,
    GLFunction::GenBuffers,    GLFunction::GenFramebuffers, GLFunction::GenVertexArrays,
    GLFunction::GenQueries,    GLFunction::GenSamplers,     GLFunction::CreateProgram,
    GLFunction::CreateShader,  GLFunction::CompileShader,   GLFunction::LinkProgram,
    GLFunction::CheckFramebufferStatus,
};

constexpr const char* kNames[kGLFunctionCount] = {
    "glTexImage2D",   "glBufferData",      "glGenTextures",
    "glGenBuffers",   "glGenFramebuffers", "glGenVertexArrays",
    "glGenQueries",   "glGenSamplers",     "glCreateProgram",
    "glCreateShader", "glCompileShader",   "glLinkProgram",
    "glCheckFramebufferStatus",
};

// Plugin calls come on the host's thread, but a plugin may start threads of
// its own, so nothing here relies on one thread.
std::atomic<int> gArmed{0};
std::atomic<int> gCalls[kGLFunctionCount];
std::atomic<int> gPlannedFunction{-1};
std::atomic<int> gPlannedCall{0};
std::atomic<bool> gInjected{false};
// One context runs the tests, so one flag stands for its error state. As in
// GL, a recorded error stays until read and is not replaced by a later one.
std::atomic<GLenum> gPendingError{GL_NO_ERROR};

// True when this call is the one to fail.
bool FailThisCall(GLFunction function) {
    if (gArmed.load() == 0) return false;
    const int nth = gCalls[size_t(function)].fetch_add(1) + 1;
    if (gPlannedFunction.load() != int(function) || gPlannedCall.load() != nth) return false;
    gInjected = true;
    return true;
}

void RecordOutOfMemory() {
    GLenum none = GL_NO_ERROR;
    gPendingError.compare_exchange_strong(none, GL_OUT_OF_MEMORY);
}

using Proc = void (*)();
using GetProc = Proc (*)(const unsigned char*);

GetProc RealGlxGetProcAddress() {
    static const GetProc real = reinterpret_cast<GetProc>(dlsym(RTLD_NEXT, "glXGetProcAddressARB"));
    return real;
}

// The driver's entry point behind ours: the next library's export, else what
// the window-system loader hands out for the name. Without one the process
// could only crash later, so it stops here with the name.
template <typename Fn>
Fn Real(const char* name) {
    void* entry = dlsym(RTLD_NEXT, name);
    if (!entry && RealGlxGetProcAddress())
        entry = reinterpret_cast<void*>(RealGlxGetProcAddress()(reinterpret_cast<const unsigned char*>(name)));
    if (!entry) {
        std::fprintf(stderr, "fault injector: no driver entry point for %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(entry);
}

}  // namespace

const std::array<GLFunction, kGLFunctionCount>& AllGLFunctions() { return kAll; }

const char* GLFunctionName(GLFunction function) { return kNames[size_t(function)]; }

void Plan(GLFunction function, int nth) {
    for (std::atomic<int>& calls : gCalls) calls = 0;
    gInjected = false;
    gPlannedCall = nth;
    gPlannedFunction = nth > 0 ? int(function) : -1;
}

void PlanNothing() { Plan(GLFunction::TexImage2D, 0); }

CallCounts Counts() {
    CallCounts counts;
    for (GLFunction function : kAll) counts[function] = gCalls[size_t(function)].load();
    return counts;
}

bool Injected() { return gInjected.load(); }

Armed::Armed() { ++gArmed; }
Armed::~Armed() { --gArmed; }

}  // namespace vqfaults

using vqfaults::FailThisCall;
using vqfaults::GLFunction;
using vqfaults::Real;

#define VQ_EXPORT extern "C" __attribute__((visibility("default")))

VQ_EXPORT GLenum glGetError() {
    static const auto real = Real<PFNGLGETERRORPROC>("glGetError");
    const GLenum injected = vqfaults::gPendingError.exchange(GL_NO_ERROR);
    return injected != GL_NO_ERROR ? injected : real();
}

VQ_EXPORT void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                            GLint border, GLenum format, GLenum type, const void* pixels) {
    static const auto real = Real<PFNGLTEXIMAGE2DPROC>("glTexImage2D");
    if (FailThisCall(GLFunction::TexImage2D)) return vqfaults::RecordOutOfMemory();
    real(target, level, internalformat, width, height, border, format, type, pixels);
}

VQ_EXPORT void glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    static const auto real = Real<PFNGLBUFFERDATAPROC>("glBufferData");
    if (FailThisCall(GLFunction::BufferData)) return vqfaults::RecordOutOfMemory();
    real(target, size, data, usage);
}

// A failed glGen* hands out no names: zero in every slot.
#define VQ_GEN_WRAPPER(NAME, PROC, FUNCTION)                        \
    VQ_EXPORT void NAME(GLsizei n, GLuint* names) {                 \
        static const auto real = Real<PROC>(#NAME);                 \
        if (FailThisCall(GLFunction::FUNCTION)) {                   \
            for (GLsizei i = 0; names && i < n; ++i) names[i] = 0;  \
            return;                                                 \
        }                                                           \
        real(n, names);                                             \
    }
VQ_GEN_WRAPPER(glGenTextures, PFNGLGENTEXTURESPROC, GenTextures)
VQ_GEN_WRAPPER(glGenBuffers, PFNGLGENBUFFERSPROC, GenBuffers)
VQ_GEN_WRAPPER(glGenFramebuffers, PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)
VQ_GEN_WRAPPER(glGenVertexArrays, PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)
VQ_GEN_WRAPPER(glGenQueries, PFNGLGENQUERIESPROC, GenQueries)
VQ_GEN_WRAPPER(glGenSamplers, PFNGLGENSAMPLERSPROC, GenSamplers)
#undef VQ_GEN_WRAPPER

VQ_EXPORT GLuint glCreateProgram() {
    static const auto real = Real<PFNGLCREATEPROGRAMPROC>("glCreateProgram");
    return FailThisCall(GLFunction::CreateProgram) ? 0 : real();
}

VQ_EXPORT GLuint glCreateShader(GLenum type) {
    static const auto real = Real<PFNGLCREATESHADERPROC>("glCreateShader");
    return FailThisCall(GLFunction::CreateShader) ? 0 : real(type);
}

// Skipped, a shader's compile status and a program's link status stay false.
VQ_EXPORT void glCompileShader(GLuint shader) {
    static const auto real = Real<PFNGLCOMPILESHADERPROC>("glCompileShader");
    if (!FailThisCall(GLFunction::CompileShader)) real(shader);
}

VQ_EXPORT void glLinkProgram(GLuint program) {
    static const auto real = Real<PFNGLLINKPROGRAMPROC>("glLinkProgram");
    if (!FailThisCall(GLFunction::LinkProgram)) real(program);
}

VQ_EXPORT GLenum glCheckFramebufferStatus(GLenum target) {
    static const auto real = Real<PFNGLCHECKFRAMEBUFFERSTATUSPROC>("glCheckFramebufferStatus");
    return FailThisCall(GLFunction::CheckFramebufferStatus) ? GL_FRAMEBUFFER_UNSUPPORTED : real(target);
}

namespace vqfaults {
namespace {

struct Substitute {
    const char* name;
    Proc entry;
};

// What a loader gets when it asks for one of the wrapped names by address.
Proc SubstituteFor(const char* name) {
    static const Substitute substitutes[] = {
        {"glGetError", reinterpret_cast<Proc>(&glGetError)},
        {"glTexImage2D", reinterpret_cast<Proc>(&glTexImage2D)},
        {"glBufferData", reinterpret_cast<Proc>(&glBufferData)},
        {"glGenTextures", reinterpret_cast<Proc>(&glGenTextures)},
        {"glGenBuffers", reinterpret_cast<Proc>(&glGenBuffers)},
        {"glGenFramebuffers", reinterpret_cast<Proc>(&glGenFramebuffers)},
        {"glGenVertexArrays", reinterpret_cast<Proc>(&glGenVertexArrays)},
        {"glGenQueries", reinterpret_cast<Proc>(&glGenQueries)},
        {"glGenSamplers", reinterpret_cast<Proc>(&glGenSamplers)},
        {"glCreateProgram", reinterpret_cast<Proc>(&glCreateProgram)},
        {"glCreateShader", reinterpret_cast<Proc>(&glCreateShader)},
        {"glCompileShader", reinterpret_cast<Proc>(&glCompileShader)},
        {"glLinkProgram", reinterpret_cast<Proc>(&glLinkProgram)},
        {"glCheckFramebufferStatus", reinterpret_cast<Proc>(&glCheckFramebufferStatus)},
    };
    if (!name) return nullptr;
    for (const Substitute& substitute : substitutes)
        if (std::strcmp(substitute.name, name) == 0) return substitute.entry;
    return nullptr;
}

}  // namespace
}  // namespace vqfaults

// The plugin's loader is built for GLX and asks glXGetProcAddressARB; the
// other two are answered alike, so a loader that asks them is covered too.
VQ_EXPORT vqfaults::Proc glXGetProcAddressARB(const unsigned char* name) {
    if (vqfaults::Proc substitute = vqfaults::SubstituteFor(reinterpret_cast<const char*>(name))) return substitute;
    return vqfaults::RealGlxGetProcAddress() ? vqfaults::RealGlxGetProcAddress()(name) : nullptr;
}

VQ_EXPORT vqfaults::Proc glXGetProcAddress(const unsigned char* name) {
    static const auto real = reinterpret_cast<vqfaults::GetProc>(dlsym(RTLD_NEXT, "glXGetProcAddress"));
    if (vqfaults::Proc substitute = vqfaults::SubstituteFor(reinterpret_cast<const char*>(name))) return substitute;
    return real ? real(name) : nullptr;
}

VQ_EXPORT vqfaults::Proc eglGetProcAddress(const char* name) {
    using EglGetProc = vqfaults::Proc (*)(const char*);
    static const auto real = reinterpret_cast<EglGetProc>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    if (vqfaults::Proc substitute = vqfaults::SubstituteFor(name)) return substitute;
    return real ? real(name) : nullptr;
}
