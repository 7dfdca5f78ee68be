#include "host/core/GLDebugOutput.h"

#include <cstring>

#include "host/core/GL.h"

// The convention GL calls its callbacks with: glcorearb.h names it APIENTRY;
// GLEW, which host/core/GL.h takes on Windows, undefines its own.
#ifndef APIENTRY
#ifdef _WIN32
#define APIENTRY __stdcall
#else
#define APIENTRY
#endif
#endif

namespace ffglhost {
namespace {

// The scope open on this thread; debug output is synchronous, so the
// callback runs on the thread whose call raised the message.
thread_local DebugMessageScope* tOpenScope = nullptr;

const char* SeverityName(GLenum severity) {
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH: return "high";
        case GL_DEBUG_SEVERITY_MEDIUM: return "medium";
        default: return nullptr;  // low and notification are not kept
    }
}

const char* SourceName(GLenum source) {
    switch (source) {
        case GL_DEBUG_SOURCE_API: return "API";
        case GL_DEBUG_SOURCE_WINDOW_SYSTEM: return "window system";
        case GL_DEBUG_SOURCE_SHADER_COMPILER: return "shader compiler";
        case GL_DEBUG_SOURCE_THIRD_PARTY: return "third party";
        case GL_DEBUG_SOURCE_APPLICATION: return "application";
        default: return "other source";
    }
}

const char* TypeName(GLenum type) {
    switch (type) {
        case GL_DEBUG_TYPE_ERROR: return "error";
        case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR: return "deprecated behaviour";
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR: return "undefined behaviour";
        case GL_DEBUG_TYPE_PORTABILITY: return "portability";
        case GL_DEBUG_TYPE_PERFORMANCE: return "performance";
        case GL_DEBUG_TYPE_MARKER: return "marker";
        default: return "other";
    }
}

void APIENTRY OnDebugMessage(GLenum source, GLenum type, GLuint, GLenum severity, GLsizei length,
                             const GLchar* message, const void*) {
    const char* level = SeverityName(severity);
    if (!tOpenScope || !level)
        return;
    std::string text = length < 0 ? std::string(message) : std::string(message, static_cast<size_t>(length));
    // Compiler logs end in a newline; the line is printed with its own.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    tOpenScope->Keep(std::string("GL debug message (") + level + " severity, " + SourceName(source) + " " +
                     TypeName(type) + "): " + text);
}

bool HasKhrDebug() {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && std::strcmp(name, "GL_KHR_debug") == 0)
            return true;
    }
    return false;
}

}  // namespace

bool EnableDebugOutput(std::string* error) {
    // The extension rather than the version: the plugin's contexts are 4.1,
    // where the debug calls are not core, but Mesa and the desktop drivers
    // offer GL_KHR_debug there under the same names, and the host's loader
    // (the GL dispatch library; GLEW on Windows) hands them out as such.
    if (!HasKhrDebug()) {
        if (error)
            *error = "the context has no GL_KHR_debug";
        return false;
    }
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // Every message reaches the callback, whatever the driver leaves off at
    // first (Mesa: low severity), so which ones count is decided there alone.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(OnDebugMessage, nullptr);
    return true;
}

DebugMessageScope::DebugMessageScope() : outer_(tOpenScope) {
    tOpenScope = this;
}

DebugMessageScope::~DebugMessageScope() {
    Close();
}

std::vector<std::string> DebugMessageScope::Close() {
    if (open_) {
        tOpenScope = outer_;
        open_ = false;
    }
    return std::move(lines_);
}

}  // namespace ffglhost
