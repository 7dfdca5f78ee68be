/*
 * Builds the GL texture a frame is fed in through and refreshes it in place. Create settles the
 * sizes, composes a full-size image in memory when the content does not cover the hardware area,
 * and uploads it; Update writes new pixels over an unpadded texture; descriptor packs sizes and
 * name into the structure a plugin takes. Both uploads run inside a ScopedUploadState, which has
 * to be constructed before the first bind, or it would save the new texture as the caller's.
 */
#include "host/core/InputTexture.h"

#include "host/core/GL.h"
#include "host/core/PixelStore.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ffglhost {
namespace {

void DeleteTexture(unsigned name) {
    glDeleteTextures(1, &name);
}

// The texels of the whole hardware area: garbage everywhere, content copied
// into the bottom-left corner.
std::vector<uint8_t> HardwareImage(const uint8_t* pixels, int width, int height, int hardwareWidth,
                                   int hardwareHeight, Rgba8 garbage) {
    std::vector<uint8_t> image(static_cast<size_t>(hardwareWidth) * hardwareHeight * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i + 0] = garbage.r;
        image[i + 1] = garbage.g;
        image[i + 2] = garbage.b;
        image[i + 3] = garbage.a;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        // The stride is the hardware width while only rowBytes are written. With content 2 wide in
        // hardware 4 wide, rows start at bytes 0, 16 and 32, and the first 8 bytes of each are
        // replaced.
        uint8_t* row = &image[static_cast<size_t>(y) * hardwareWidth * 4];
        if (pixels)
            std::memcpy(row, pixels + y * rowBytes, rowBytes);
        else
            std::memset(row, 0, rowBytes);
    }
    return image;
}

// Uploads go to unit 0's 2D binding with the default unpack state; hand back
// whatever the caller had.
class ScopedUploadState {
public:
    // The 2D binding is kept per unit, so the active unit is noted first and unit 0 selected
    // before its binding is read.
    ScopedUploadState() {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit_);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    }
    ~ScopedUploadState() {
        // Rebind while unit 0 is still active; the other order would put this texture on the
        // caller's unit.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
        glActiveTexture(static_cast<GLenum>(activeUnit_));
    }
    ScopedUploadState(const ScopedUploadState&) = delete;
    ScopedUploadState& operator=(const ScopedUploadState&) = delete;

private:
    // Buffer 0 makes GL read the pixel argument as a memory address; with an unpack buffer bound
    // it would be taken as an offset into that buffer.
    ScopedPixelStore store_{PixelTransfer::Unpack, 0};
    GLint activeUnit_ = GL_TEXTURE0, texture_ = 0;
};

}  // namespace

InputTexture InputTexture::Create(const uint8_t* pixels, int width, int height, int hardwareWidth,
                                  int hardwareHeight, Rgba8 garbage) {
    InputTexture texture;
    texture.width_ = std::max(width, 0);
    texture.height_ = std::max(height, 0);
    // Content 100 wide gives 100 for a hardware width of 0 or 64, and 128 for 128.
    texture.hardwareWidth_ = std::max(hardwareWidth, texture.width_);
    texture.hardwareHeight_ = std::max(hardwareHeight, texture.height_);
    // Content that fills the texture goes up as it is; else around the
    // garbage of the rest.
    const bool padded = !pixels || texture.hardwareWidth_ != texture.width_ || texture.hardwareHeight_ != texture.height_;
    // Null pixels count as padded even at full size, since glTexImage2D given null would leave the
    // texels undefined.
    const std::vector<uint8_t> image =
        padded ? HardwareImage(pixels, texture.width_, texture.height_, texture.hardwareWidth_,
                               texture.hardwareHeight_, garbage)
               : std::vector<uint8_t>();

    ScopedUploadState state;
    GLuint name = 0;
    glGenTextures(1, &name);
    texture.texture_ = OwnedGLName(name, DeleteTexture);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture.hardwareWidth_, texture.hardwareHeight_, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, padded ? image.data() : pixels);
    // Level 0 is the only one uploaded, so the texture stays complete even if a mipmapping filter
    // is set on it later.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

bool InputTexture::Update(const uint8_t* pixels, int width, int height) {
    // Null pixels and a released texture are refused here too.
    if (!texture_ || !pixels || width != width_ || height != height_ || hardwareWidth_ != width_ ||
        hardwareHeight_ != height_)
        return false;
    ScopedUploadState state;
    glBindTexture(GL_TEXTURE_2D, texture_.get());
    // Storage and name stay the same, so a descriptor taken earlier still describes this texture.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return true;
}

FFGLTextureStruct InputTexture::descriptor() const {
    FFGLTextureStruct descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.Width = static_cast<FFUInt32>(width_);
    descriptor.Height = static_cast<FFUInt32>(height_);
    descriptor.HardwareWidth = static_cast<FFUInt32>(hardwareWidth_);
    descriptor.HardwareHeight = static_cast<FFUInt32>(hardwareHeight_);
    descriptor.Handle = texture_.get();
    return descriptor;
}

}  // namespace ffglhost
