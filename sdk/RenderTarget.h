// A framebuffer with one colour texture (GL_RGBA8, GL_RGBA16F or GL_RGBA32F
// with linear filtering; GL_RGBA32UI with nearest), clamped to edge. Move-only; starts empty without touching
// GL; released explicitly by its one owner, never by the destructor.
#pragma once

namespace ffglex {

class RenderTarget {
public:
    RenderTarget() = default;
    ~RenderTarget() = default;
    RenderTarget(RenderTarget&& other) noexcept;
    // Releases the names it held before taking `other`'s.
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Creates the framebuffer and its texture; fails at once, changing
    // nothing, when it already exists or a side is below 1 or beyond
    // GL_MAX_TEXTURE_SIZE. Leaves the framebuffer and texture
    // bindings as it found them. The content is undefined.
    bool Create(int width, int height, unsigned internalFormat);

    // Deletes whatever names exist and zeroes them; safe on an empty target.
    void Release();

    bool Exists() const { return framebuffer_ != 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned internalFormat() const { return internalFormat_; }
    unsigned framebuffer() const { return framebuffer_; }
    unsigned texture() const { return texture_; }

private:
    int width_ = 0;
    int height_ = 0;
    unsigned internalFormat_ = 0;
    unsigned framebuffer_ = 0;
    unsigned texture_ = 0;
};

}  // namespace ffglex
