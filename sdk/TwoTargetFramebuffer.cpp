/*
 * Builds one framebuffer over two targets' textures so that a single draw fills both. Create
 * validates, attaches and checks completeness, and records the size only on success, so a nonzero
 * size implies a complete framebuffer. Moves and failures go through Release, which returns the
 * object to its empty state.
 */
#include "sdk/TwoTargetFramebuffer.h"

#include <GL/glew.h>

#include <utility>

#include "sdk/Scoped.h"

namespace ffglex {

// The member initialisers have already zeroed this object, so the assignment's Release finds
// nothing to delete and makes no GL call.
TwoTargetFramebuffer::TwoTargetFramebuffer(TwoTargetFramebuffer&& other) noexcept { *this = std::move(other); }

TwoTargetFramebuffer& TwoTargetFramebuffer::operator=(TwoTargetFramebuffer&& other) noexcept {
    if (this != &other) {
        Release();
        framebuffer_ = std::exchange(other.framebuffer_, 0u);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

bool TwoTargetFramebuffer::Create(const RenderTarget& first, const RenderTarget& second) {
    Release();
    if (!first.Exists() || !second.Exists() || first.width() != second.width() || first.height() != second.height())
        return false;
    glGenFramebuffers(1, &framebuffer_);
    if (framebuffer_ == 0) return false;
    bool complete = false;
    {
        ScopedFBOBinding bound(framebuffer_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, first.texture(), 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, second.texture(), 0);
        const GLenum outputs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        // Draw buffers are state of the framebuffer object, so setting them once here suffices; a
        // new framebuffer draws to attachment 0 only.
        glDrawBuffers(2, outputs);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        Release();
        return false;
    }
    width_ = first.width();
    height_ = first.height();
    return true;
}

void TwoTargetFramebuffer::Release() {
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    framebuffer_ = 0;
    width_ = height_ = 0;
}

}  // namespace ffglex
