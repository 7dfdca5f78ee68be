// A framebuffer that draws into the colour textures of two render targets at
// once: fragment output 0 into the first, 1 into the second. It owns the
// framebuffer only; the targets keep their textures and must outlive it (or
// it must be made anew when they are). Move-only; starts empty without
// touching GL; released explicitly by its one owner.
#pragma once

#include "sdk/RenderTarget.h"

namespace ffglex {

class TwoTargetFramebuffer {
public:
    TwoTargetFramebuffer() = default;
    ~TwoTargetFramebuffer() = default;
    TwoTargetFramebuffer(TwoTargetFramebuffer&& other) noexcept;
    // Releases the framebuffer it held before taking `other`'s.
    TwoTargetFramebuffer& operator=(TwoTargetFramebuffer&& other) noexcept;
    TwoTargetFramebuffer(const TwoTargetFramebuffer&) = delete;
    TwoTargetFramebuffer& operator=(const TwoTargetFramebuffer&) = delete;

    // Attaches both targets, which must exist and be of one size. Releases
    // whatever it held first; leaves the framebuffer bindings as it found
    // them. False, and empty, when the framebuffer is incomplete.
    bool Create(const RenderTarget& first, const RenderTarget& second);
    void Release();

    bool Exists() const { return framebuffer_ != 0; }
    unsigned framebuffer() const { return framebuffer_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    unsigned framebuffer_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace ffglex
