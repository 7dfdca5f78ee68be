// Frames read back a frame behind, through pixel buffer objects: the copy of
// one frame runs on in the GL while the next is drawn, and is taken only once
// a newer one is under way, so the render thread does not wait for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/core/HostFramebuffer.h"
#include "host/core/OwnedGLName.h"

namespace ffglhost {

class PixelReadback {
public:
    PixelReadback() = default;
    ~PixelReadback() { Release(); }
    PixelReadback(const PixelReadback&) = delete;
    PixelReadback& operator=(const PixelReadback&) = delete;

    // Starts copying the framebuffer's pixels, for the frame at `time`.
    // False when GL has no memory for the copy (nothing is queued then).
    bool Queue(const HostFramebuffer& from, double time);
    // Whether Take has a copy to give: once a newer one is under way, or
    // with `all` whenever there is one.
    bool Due(bool all) const { return pending_.size() > (all ? 0u : 1u); }

    enum class Taken { None, Frame, Failed };
    // The oldest copy, RGBA8 with rows bottom first, once a newer one is
    // under way, or with `all` whenever there is one; None when none is due,
    // Failed when GL cannot map it. With `opaque`, also whether every alpha
    // is 255: the copy reads each pixel anyway, so a writer that needs to
    // know need not read the picture again.
    Taken Take(std::vector<uint8_t>& into, double* time, bool all = false, bool* opaque = nullptr);
    // Drops what is queued and deletes the buffers; the context must be
    // current.
    void Release();

private:
    struct Copy {
        OwnedGLName buffer;
        size_t bytes = 0;
        double time = 0.0;
    };
    std::deque<Copy> pending_;
    std::vector<Copy> free_;
};

}  // namespace ffglhost
