// The framebuffer a host renders a plugin's output into: an FBO with one RGBA8
// (or RGBA32F) colour texture, read back to memory afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/OwnedGLName.h"

namespace ffglhost {

// A float framebuffer keeps what 8 bits would clamp away: NaN, infinity,
// values beyond 0..1.
enum class ColourFormat { Rgba8, Rgba32F };

class HostFramebuffer {
public:
    HostFramebuffer() = default;

    // An empty framebuffer (valid() false) on failure, with the reason in
    // *error. Leaves the framebuffer and texture bindings as found.
    static HostFramebuffer Create(int width, int height, std::string* error = nullptr,
                                  ColourFormat format = ColourFormat::Rgba8);

    HostFramebuffer(HostFramebuffer&&) noexcept = default;
    HostFramebuffer& operator=(HostFramebuffer&&) noexcept = default;

    // What a host does before calling process: bind as GL_FRAMEBUFFER and set
    // the viewport to the whole colour buffer.
    void Bind() const;
    // Back to the default framebuffer.
    static void Unbind();

    // Clears the colour buffer; the framebuffer bindings and clear colour are
    // left as found.
    void Clear(float r, float g, float b, float a) const;

    // width * height RGBA8 (or RGBA float) texels, row 0 at the bottom,
    // tightly packed. Pack state and the read binding are left as found.
    std::vector<uint8_t> ReadPixels() const;
    std::vector<float> ReadPixelsFloat() const;
    // The same RGBA8 texels into a pixel buffer object, where the copy runs
    // on while the caller goes on (PixelReadback).
    void ReadPixelsInto(unsigned packBuffer) const;

    bool valid() const { return static_cast<bool>(framebuffer_); }
    unsigned fbo() const { return framebuffer_.get(); }
    unsigned colourTexture() const { return colour_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }

    void Release();

private:
    void Read(unsigned type, void* destination, unsigned packBuffer = 0) const;

    // Declared in this order so that destruction deletes the FBO before its
    // attachment.
    OwnedGLName colour_;
    OwnedGLName framebuffer_;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace ffglhost
