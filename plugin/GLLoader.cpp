#include "plugin/GLLoader.h"

#include <GL/glew.h>

#include <mutex>

namespace plugin {

bool RequiredEntryPointsPresent() {
    const void* const entryPoints[] = {
        (const void*)glActiveTexture,       (const void*)glAttachShader,
        (const void*)glBindBuffer,          (const void*)glBindFramebuffer,
        (const void*)glBindVertexArray,     (const void*)glBufferData,
        (const void*)glCheckFramebufferStatus, (const void*)glCompileShader,
        (const void*)glCreateProgram,       (const void*)glCreateShader,
        (const void*)glDeleteBuffers,       (const void*)glDeleteFramebuffers,
        (const void*)glDeleteProgram,       (const void*)glDeleteShader,
        (const void*)glDeleteVertexArrays,  (const void*)glDetachShader,
        (const void*)glEnableVertexAttribArray, (const void*)glFramebufferTexture2D,
        (const void*)glGenBuffers,          (const void*)glGenFramebuffers,
        (const void*)glGenVertexArrays,     (const void*)glGetProgramInfoLog,
        (const void*)glGetProgramiv,        (const void*)glGetShaderInfoLog,
        (const void*)glGetShaderiv,         (const void*)glGetUniformLocation,
        (const void*)glIsProgram,           (const void*)glLinkProgram,
        (const void*)glShaderSource,        (const void*)glProgramUniform1f,
        (const void*)glProgramUniform1i,    (const void*)glProgramUniform2f,
        (const void*)glProgramUniform3f,    (const void*)glProgramUniform4f,
        (const void*)glUseProgram,          (const void*)glVertexAttribPointer,
        (const void*)glGenQueries,          (const void*)glDeleteQueries,
        (const void*)glQueryCounter,        (const void*)glGetQueryObjectui64v,
        (const void*)glGetQueryObjectiv,    (const void*)glDrawBuffers,
        (const void*)glClearBufferfv,       (const void*)glDrawArraysInstanced,
        (const void*)glIsFramebuffer,       (const void*)glGetFramebufferAttachmentParameteriv,
        (const void*)glGenSamplers,         (const void*)glDeleteSamplers,
        (const void*)glBindSampler,         (const void*)glSamplerParameteri,
        (const void*)glIsEnabledi,          (const void*)glEnablei,
        (const void*)glDisablei,            (const void*)glGetBooleani_v,
        (const void*)glColorMaski,
    };
    for (const void* entryPoint : entryPoints)
        if (!entryPoint) return false;
    return true;
}

bool EnsureGLEntryPointsLoaded() {
    // A host may instantiate once before it has a context current; that
    // attempt fails, and the next one, with a context, must not inherit it.
    // So a failure is tried again, a success is kept.
    static std::mutex mutex;
    static bool succeeded = false;
    std::lock_guard<std::mutex> lock(mutex);
    if (succeeded) return true;
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // GLEW built for GLX answers "no GLX display" under an EGL context
    // after it has loaded the core entry points; that is fine as long as
    // everything we call is really there.
    const bool accepted = result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY;
    succeeded = accepted && RequiredEntryPointsPresent();
    // glewInit may leave an error behind from its extension probing.
    for (int drained = 0; succeeded && drained < 16 && glGetError() != GL_NO_ERROR; ++drained) {
    }
    return succeeded;
}

}  // namespace plugin
