// Scoped GL bindings: each binds on creation and undoes exactly that on
// destruction, so a pass's state survives early returns. The framebuffer scope
// puts back the draw and read framebuffers it found; the unit scope returns
// the active unit to unit 0, the state a host expects.
#pragma once

#include <GL/glew.h>

namespace ffglex {

// The draw and read framebuffers bound when it is made, bound again when it
// goes: the one place either is saved and put back.
class SavedFramebuffers {
public:
    SavedFramebuffers() noexcept {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    }
    ~SavedFramebuffers() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw_));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read_));
    }
    SavedFramebuffers(const SavedFramebuffers&) = delete;
    SavedFramebuffers& operator=(const SavedFramebuffers&) = delete;

    GLuint draw() const { return GLuint(draw_); }

private:
    GLint draw_ = 0;
    GLint read_ = 0;
};

class ScopedFBOBinding {
public:
    explicit ScopedFBOBinding(GLuint framebuffer) noexcept { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer); }
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

private:
    SavedFramebuffers saved_;  // made before the constructor binds
};

class ScopedShaderBinding {
public:
    explicit ScopedShaderBinding(GLuint program) noexcept { glUseProgram(program); }
    ~ScopedShaderBinding() { glUseProgram(0); }
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

class ScopedTextureBinding {
public:
    ScopedTextureBinding(GLenum target, GLuint texture) noexcept : target_(target) { glBindTexture(target, texture); }
    ~ScopedTextureBinding() { glBindTexture(target_, 0); }
    ScopedTextureBinding(const ScopedTextureBinding&) = delete;
    ScopedTextureBinding& operator=(const ScopedTextureBinding&) = delete;

private:
    GLenum target_;
};

class ScopedVAOBinding {
public:
    explicit ScopedVAOBinding(GLuint vertexArray) noexcept { glBindVertexArray(vertexArray); }
    ~ScopedVAOBinding() { glBindVertexArray(0); }
    ScopedVAOBinding(const ScopedVAOBinding&) = delete;
    ScopedVAOBinding& operator=(const ScopedVAOBinding&) = delete;
};

class ScopedBufferBinding {
public:
    ScopedBufferBinding(GLenum target, GLuint buffer) noexcept : target_(target) { glBindBuffer(target, buffer); }
    ~ScopedBufferBinding() { glBindBuffer(target_, 0); }
    ScopedBufferBinding(const ScopedBufferBinding&) = delete;
    ScopedBufferBinding& operator=(const ScopedBufferBinding&) = delete;

private:
    GLenum target_;
};

}  // namespace ffglex
