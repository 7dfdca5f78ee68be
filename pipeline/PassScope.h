// Bindings of one pass, undone when the pass ends, early returns included.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameValues.h"
#include "sdk/RenderTarget.h"
#include "sdk/Scoped.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

// An off-screen pass: the target's framebuffer (the host's bindings come
// back afterwards), a viewport of the target's size and the program (program
// 0 afterwards). The viewport is left for the driver to restore.
class OffscreenPass {
public:
    OffscreenPass(const ffglex::RenderTarget& target, const ffglex::ShaderProgram& program)
        : framebuffer_(target.framebuffer()), program_(program.GetGLID()) {
        glViewport(0, 0, target.width(), target.height());
    }

private:
    ffglex::ScopedFBOBinding framebuffer_;
    ffglex::ScopedShaderBinding program_;
};

// A 2D texture on one unit for the length of a pass; afterwards the unit is
// empty and unit 0 is active again.
class UnitTexture {
public:
    UnitTexture(GLuint unit, GLuint texture) noexcept : unit_(unit) {
        glActiveTexture(GL_TEXTURE0 + unit_);
        glBindTexture(GL_TEXTURE_2D, texture);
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

// After a ping-pong pass: the entry just drawn becomes the newest, and one
// warm-up frame has passed.
inline void PublishPingPong(int& newestIndex, int& warmup) {
    newestIndex ^= 1;
    if (warmup > 0) --warmup;
}

inline void SetViewport(const Viewport& viewport) {
    glViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

// Clears a target to transparent black. The viewport and the clear colour
// are put back: a host may keep its own clear colour between frames.
inline void ClearTarget(const ffglex::RenderTarget& target) {
    GLint viewport[4];
    GLfloat clearColour[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour);
    {
        ffglex::ScopedFBOBinding bound(target.framebuffer());
        glViewport(0, 0, target.width(), target.height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glClearColor(clearColour[0], clearColour[1], clearColour[2], clearColour[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

}  // namespace pipeline
