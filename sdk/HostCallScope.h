// A host call that touches GL, from entry to return: the GL state a host may
// leave set and the plugin's draws cannot work under, taken care of in one
// place.
//
// Raster state: every capability, mask and mode that would change, cut or
// suppress a full-screen draw or a clear of the plugin is read once, set to
// what the draws need where it differs, and put back as the host handed it
// in when the call returns, early returns included. A host that keeps the
// defaults of the FFGL contract sees nothing set. Bindings are not here: the
// frame's scoped bindings return them to the contract's defaults.
//
// Error flag: an error the host left pending is read on entry, so that an
// error seen after one of the plugin's allocations is the allocation's; the
// plugin's own are read before the call returns. The host gets the context
// back with no error pending.
#pragma once

#include <GL/glew.h>

namespace ffglex {

class HostCallScope {
public:
    HostCallScope() noexcept;
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

    // The draw buffers whose blend and colour mask the plugin relies on: a
    // pass draws into at most two at once.
    static constexpr GLuint kDrawBuffers = 2;

private:
    unsigned changedCaps_ = 0;        // bit i: kOffCapabilities[i] was on and is off now
    unsigned changedBlend_ = 0;       // bit i: blending of draw buffer i was on
    unsigned changedMask_ = 0;        // bit i: colour mask of draw buffer i was narrowed
    GLboolean colourMask_[kDrawBuffers][4] = {};
    GLint polygonMode_ = GL_FILL;
    bool changedPolygonMode_ = false;
};

}  // namespace ffglex
