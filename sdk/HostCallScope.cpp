#include "sdk/HostCallScope.h"

#include <iterator>

#include "sdk/GLErrors.h"

namespace ffglex {

namespace {

// Capabilities that are off for every draw and clear of the plugin. Blending
// and the scissor test go by draw buffer and viewport index below, so a host
// that set them per index gets each index back as it was.
constexpr GLenum kOffCapabilities[] = {
    GL_DEPTH_TEST,      GL_STENCIL_TEST,         GL_CULL_FACE,          GL_RASTERIZER_DISCARD,
    GL_COLOR_LOGIC_OP,  GL_POLYGON_SMOOTH,       GL_SAMPLE_ALPHA_TO_COVERAGE, GL_SAMPLE_ALPHA_TO_ONE,
    GL_SAMPLE_COVERAGE, GL_SAMPLE_MASK,
};
constexpr unsigned kScissorBit = 1u << std::size(kOffCapabilities);

bool FullMask(const GLboolean mask[4]) { return mask[0] && mask[1] && mask[2] && mask[3]; }

}  // namespace

HostCallScope::HostCallScope() noexcept {
    TakeGLErrors();
    for (size_t i = 0; i < std::size(kOffCapabilities); ++i) {
        if (!glIsEnabled(kOffCapabilities[i])) continue;
        glDisable(kOffCapabilities[i]);
        changedCaps_ |= 1u << i;
    }
    // Viewport 0 is the one every pass draws through.
    if (glIsEnabledi(GL_SCISSOR_TEST, 0)) {
        glDisablei(GL_SCISSOR_TEST, 0);
        changedCaps_ |= kScissorBit;
    }
    for (GLuint buffer = 0; buffer < kDrawBuffers; ++buffer) {
        if (glIsEnabledi(GL_BLEND, buffer)) {
            glDisablei(GL_BLEND, buffer);
            changedBlend_ |= 1u << buffer;
        }
        glGetBooleani_v(GL_COLOR_WRITEMASK, buffer, colourMask_[buffer]);
        if (!FullMask(colourMask_[buffer])) {
            glColorMaski(buffer, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            changedMask_ |= 1u << buffer;
        }
    }
    // Core profiles answer front and back alike; room for both.
    GLint modes[2] = {GL_FILL, GL_FILL};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    if (modes[0] != GL_FILL) {
        polygonMode_ = modes[0];
        changedPolygonMode_ = true;
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

HostCallScope::~HostCallScope() {
    for (size_t i = 0; i < std::size(kOffCapabilities); ++i)
        if (changedCaps_ & (1u << i)) glEnable(kOffCapabilities[i]);
    if (changedCaps_ & kScissorBit) glEnablei(GL_SCISSOR_TEST, 0);
    for (GLuint buffer = 0; buffer < kDrawBuffers; ++buffer) {
        if (changedBlend_ & (1u << buffer)) glEnablei(GL_BLEND, buffer);
        const GLboolean* mask = colourMask_[buffer];
        if (changedMask_ & (1u << buffer)) glColorMaski(buffer, mask[0], mask[1], mask[2], mask[3]);
    }
    if (changedPolygonMode_) glPolygonMode(GL_FRONT_AND_BACK, GLenum(polygonMode_));
    TakeGLErrors();
}

}  // namespace ffglex
