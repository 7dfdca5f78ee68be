// A host-side input frame: an RGBA8 texture holding premultiplied pixels in
// its bottom-left content area, inside a possibly larger hardware size whose
// remainder is painted a loud colour so sampling past the content shows up.
#pragma once

#include <cstdint>

#include "host/core/OwnedGLName.h"
#include "sdk/FFGLTypes.h"

namespace ffglhost {

struct Rgba8 {
    uint8_t r, g, b, a;
};

constexpr Rgba8 kGarbageMagenta{255, 0, 255, 255};

class InputTexture {
public:
    InputTexture() = default;

    // pixels: width * height premultiplied RGBA8, tightly packed, row 0 at the
    // bottom (null for transparent black). A hardware size of 0 (or smaller
    // than the content) means the content size. The texture binding and active
    // unit are left as found.
    static InputTexture Create(const uint8_t* pixels, int width, int height, int hardwareWidth = 0,
                               int hardwareHeight = 0, Rgba8 garbage = kGarbageMagenta);

    InputTexture(InputTexture&&) noexcept = default;
    InputTexture& operator=(InputTexture&&) noexcept = default;

    // New content of the same size into the same texture, as hosts reuse
    // theirs frame after frame. False, with nothing done, for another size or
    // a padded texture: make a new one then.
    bool Update(const uint8_t* pixels, int width, int height);

    FFGLTextureStruct descriptor() const;
    unsigned name() const { return texture_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int hardwareWidth() const { return hardwareWidth_; }
    int hardwareHeight() const { return hardwareHeight_; }

    void Release() { texture_.Release(); }

private:
    OwnedGLName texture_;
    int width_ = 0;
    int height_ = 0;
    int hardwareWidth_ = 0;
    int hardwareHeight_ = 0;
};

}  // namespace ffglhost
