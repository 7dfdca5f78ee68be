// The bindings of a frame and of its passes. The host's framebuffers and
// viewport are read once as a frame starts and handed back once as it ends,
// early returns included; in between, each pass binds the framebuffer it
// draws into and leaves it bound. Programs and texture units are undone by
// the pass that set them.
#pragma once

#include <GL/glew.h>

#include <cstddef>
#include <initializer_list>

#include "pipeline/FrameValues.h"
#include "sdk/RenderTarget.h"
#include "sdk/TwoTargetFramebuffer.h"
#include "sdk/Scoped.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

// The units a pass may bind textures on: every GL 4.1 fragment stage has 16.
constexpr GLuint kTextureUnits = 16;

// The units a frame may use, for the length of the frame. A 2D texture the
// host left on one is unbound as the frame starts: a program's sampler on a
// unit no pass binds must read zero, and the host gets the contract's empty
// units back. The sampler objects bound there, as the host left them, are
// bound again when the frame ends: passes bind their own with their textures
// and leave them.
class FrameUnits {
public:
    FrameUnits() noexcept {
        for (GLuint unit = 0; unit < kTextureUnits; ++unit) {
            glActiveTexture(GL_TEXTURE0 + unit);
            glGetIntegerv(GL_SAMPLER_BINDING, &samplers_[unit]);
            GLint texture = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
            if (texture != 0) glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    ~FrameUnits() {
        for (GLuint unit = 0; unit < kTextureUnits; ++unit) glBindSampler(unit, GLuint(samplers_[unit]));
    }
    FrameUnits(const FrameUnits&) = delete;
    FrameUnits& operator=(const FrameUnits&) = delete;

private:
    GLint samplers_[kTextureUnits] = {};
};

// The host's draw and read framebuffers, viewport and texture units for the
// length of a frame: the only place a frame reads them, and the one place
// they are put back.
class HostFrameScope {
public:
    HostFrameScope() noexcept { glGetIntegerv(GL_VIEWPORT, viewport_); }
    ~HostFrameScope() { glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]); }
    HostFrameScope(const HostFrameScope&) = delete;
    HostFrameScope& operator=(const HostFrameScope&) = delete;

    GLuint drawFramebuffer() const { return framebuffers_.draw(); }
    Viewport viewport() const { return {viewport_[0], viewport_[1], viewport_[2], viewport_[3]}; }

private:
    ffglex::SavedFramebuffers framebuffers_;
    FrameUnits units_;
    GLint viewport_[4] = {0, 0, 0, 0};
};

// Binds a target to draw into with a viewport of its size; the frame hands
// the host's bindings back at its end.
inline void BindTarget(GLuint framebuffer, int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
}

// The host's framebuffer and viewport, for the passes that draw the output.
inline void BindHostTarget(const FrameValues& frame) {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame.hostFramebuffer);
    glViewport(frame.host.x, frame.host.y, frame.host.width, frame.host.height);
}

// An off-screen pass: the target bound with a viewport of its size, and the
// program (program 0 afterwards).
class OffscreenPass {
public:
    OffscreenPass(const ffglex::RenderTarget& target, const ffglex::ShaderProgram& program)
        : program_(program.GetGLID()) {
        BindTarget(target.framebuffer(), target.width(), target.height());
    }
    OffscreenPass(const ffglex::TwoTargetFramebuffer& target, const ffglex::ShaderProgram& program)
        : program_(program.GetGLID()) {
        BindTarget(target.framebuffer(), target.width(), target.height());
    }

private:
    ffglex::ScopedShaderBinding program_;
};

// A 2D texture on one unit, read through `sampler`, for the length of a
// pass; afterwards the unit is empty and unit 0 is active again. The sampler
// stays until the frame hands the host's back.
class UnitTexture {
public:
    UnitTexture(GLuint unit, TextureRead read) noexcept : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, read.texture);
        glBindSampler(unit_, read.sampler);
        glActiveTexture(GL_TEXTURE0);
    }
    ~UnitTexture() {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    UnitTexture(const UnitTexture&) = delete;
    UnitTexture& operator=(const UnitTexture&) = delete;

private:
    GLuint unit_;
};

// A sampler uniform of a pass and what it reads.
struct SamplerTexture {
    const char* uniform;
    TextureRead read;
};

// A pass's textures for the length of the pass, each on the unit of its place
// in the table: the table is the one place the pass's units are written, and
// every program drawn with it has its samplers pointed at the same units.
// Afterwards the units are empty and unit 0 is active again.
class PassTextures {
public:
    static constexpr size_t kMaxTextures = kTextureUnits;

    explicit PassTextures(std::initializer_list<SamplerTexture> textures) noexcept {
        for (const SamplerTexture& entry : textures) {
            if (count_ == kMaxTextures) break;
            glActiveTexture(GLenum(GL_TEXTURE0 + count_));
            glBindTexture(GL_TEXTURE_2D, entry.read.texture);
            glBindSampler(GLuint(count_), entry.read.sampler);
            textures_[count_++] = entry;
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Binds the textures and points the samplers of `program` at them; the
    // program need not be bound (uniforms are set on it by name).
    PassTextures(ffglex::ShaderProgram& program, std::initializer_list<SamplerTexture> textures) noexcept
        : PassTextures(textures) {
        PointSamplers(program);
    }
    ~PassTextures() {
        // Down to unit 0, which is left active.
        for (size_t unit = count_; unit-- > 0;) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
    }
    PassTextures(const PassTextures&) = delete;
    PassTextures& operator=(const PassTextures&) = delete;

    // Points the samplers of `program` at the table's units, bound or not:
    // each program drawn with the table needs it once.
    void PointSamplers(ffglex::ShaderProgram& program) const {
        for (size_t unit = 0; unit < count_; ++unit) program.Set(textures_[unit].uniform, int(unit));
    }

private:
    SamplerTexture textures_[kMaxTextures] = {};
    size_t count_ = 0;
};

// Clears a target to transparent black and leaves it bound. glClearBuffer
// leaves the host's clear colour alone, and no clear depends on the viewport.
inline void ClearTarget(const ffglex::RenderTarget& target) {
    static const GLfloat kTransparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glClearBufferfv(GL_COLOR, 0, kTransparent);
}

}  // namespace pipeline
