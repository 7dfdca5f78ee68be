/*
 * Allocates a texture and a framebuffer that draws into it, and gives both up together. Create
 * goes from names to storage to attachment to a completeness check, and a failure at any of these
 * ends in Release. Whatever creates or deletes names here needs the owning GL context current.
 */
#include "sdk/RenderTarget.h"

#include <GL/glew.h>

#include <utility>

#include "sdk/GLErrors.h"
#include "sdk/Scoped.h"

namespace ffglex {

RenderTarget::RenderTarget(RenderTarget&& other) noexcept { *this = std::move(other); }

RenderTarget& RenderTarget::operator=(RenderTarget&& other) noexcept {
    if (this != &other) {
        // The destructor deletes nothing, so names still held here would be lost once overwritten.
        Release();
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
        internalFormat_ = std::exchange(other.internalFormat_, 0u);
        framebuffer_ = std::exchange(other.framebuffer_, 0u);
        texture_ = std::exchange(other.texture_, 0u);
    }
    return *this;
}

bool RenderTarget::Create(int width, int height, unsigned internalFormat) {
    if (framebuffer_ != 0) return false;
    // glTexImage2D would raise GL_INVALID_VALUE for these, and a host must
    // never find an error of ours: refuse before touching GL.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (width < 1 || height < 1 || width > maxSize || height > maxSize) return false;
    width_ = width;
    height_ = height;
    internalFormat_ = internalFormat;

    glGenFramebuffers(1, &framebuffer_);
    if (framebuffer_ == 0) {
        Release();
        return false;
    }
    glGenTextures(1, &texture_);
    if (texture_ == 0) {
        Release();
        return false;
    }
    bool stored = false;
    {
        ScopedTextureBinding bound(GL_TEXTURE_2D, texture_);
        // Integer textures cannot be filtered; they are read with texelFetch.
        const bool integer = internalFormat == GL_RGBA32UI;
        const GLenum format = integer ? GL_RGBA_INTEGER : GL_RGBA;
        // Even without pixels to upload, GL rejects a format that does not suit the internal one.
        // GL_RGBA32UI goes with GL_RGBA_INTEGER and GL_UNSIGNED_INT, GL_RGBA16F with GL_RGBA and
        // GL_FLOAT.
        const GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : integer ? GL_UNSIGNED_INT : GL_FLOAT;
        const GLint filter = integer ? GL_NEAREST : GL_LINEAR;
        // Drains older errors, so that the check after the allocation sees only its own.
        TakeGLErrors();
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, type, nullptr);
        // Out of memory here may still leave a framebuffer a driver calls complete.
        stored = !TakeGLErrors();
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        // GL's default minifying filter uses mipmaps, and with level 0 alone the texture would be
        // incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    if (!stored) {
        Release();
        return false;
    }
    bool complete = false;
    {
        ScopedFBOBinding bound(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    // By now the scope has bound the former framebuffers again, so the one deleted here is no
    // longer bound.
    if (!complete) Release();
    return complete;
}

// Size and format keep their last values; Exists is what tells an empty target.
void RenderTarget::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (texture_) glDeleteTextures(1, &texture_);
    framebuffer_ = 0;
    texture_ = 0;
}

}  // namespace ffglex
