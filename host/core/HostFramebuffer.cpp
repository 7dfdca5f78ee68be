/*
 * Builds an FBO around one colour texture, clears it and reads it back, restoring the bindings it
 * touches except in Bind and Unbind, whose purpose is to change them. Create makes the texture,
 * attaches it and hands both over only when the framebuffer is complete. The three public read
 * methods share Read, which takes either memory or a pack buffer as its target.
 */
#include "host/core/HostFramebuffer.h"

#include "host/core/GL.h"
#include "host/core/PixelStore.h"

namespace ffglhost {
namespace {

// GL deletes from an array of names; this wrapper gives OwnedGLName a deleter that takes a single
// one.
void DeleteTexture(unsigned name) {
    glDeleteTextures(1, &name);
}

void DeleteFramebuffer(unsigned name) {
    glDeleteFramebuffers(1, &name);
}

void SetError(std::string* error, const std::string& text) {
    if (error)
        *error = text;
}

GLint Get(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

OwnedGLName MakeColourTexture(int width, int height, ColourFormat format) {
    const GLint activeUnit = Get(GL_ACTIVE_TEXTURE);
    // Unit 0 is borrowed, so two things need restoring: its 2D binding, and which unit was active.
    // The binding goes back first, while unit 0 is still selected.
    glActiveTexture(GL_TEXTURE0);
    const GLint previous = Get(GL_TEXTURE_BINDING_2D);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    if (format == ColourFormat::Rgba32F)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Declares level 0 the last one, so the texture is complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    glActiveTexture(static_cast<GLenum>(activeUnit));
    return OwnedGLName(name, DeleteTexture);
}

}  // namespace

HostFramebuffer HostFramebuffer::Create(int width, int height, std::string* error, ColourFormat format) {
    HostFramebuffer result;
    if (width <= 0 || height <= 0) {
        SetError(error, "framebuffer size must be positive");
        return result;
    }
    OwnedGLName colour = MakeColourTexture(width, height, format);

    // Saved separately because binding GL_FRAMEBUFFER replaces both the draw and the read binding,
    // and the two may differ.
    const GLint previousDraw = Get(GL_DRAW_FRAMEBUFFER_BINDING);
    const GLint previousRead = Get(GL_READ_FRAMEBUFFER_BINDING);
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    OwnedGLName framebuffer(name, DeleteFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour.get(), 0);
    // Checked while still bound; the bindings are restored before the result is judged, so failure
    // leaves them as found too.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        SetError(error, "framebuffer incomplete, status " + std::to_string(status));
        return result;
    }
    result.framebuffer_ = std::move(framebuffer);
    result.colour_ = std::move(colour);
    result.width_ = width;
    result.height_ = height;
    return result;
}

void HostFramebuffer::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glViewport(0, 0, width_, height_);
}

void HostFramebuffer::Unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// glClear acts on the draw binding and uses the context's clear colour, so both are swapped in and
// put back.
void HostFramebuffer::Clear(float r, float g, float b, float a) const {
    const GLint previousDraw = Get(GL_DRAW_FRAMEBUFFER_BINDING);
    GLfloat previousColour[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousColour);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_.get());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previousColour[0], previousColour[1], previousColour[2], previousColour[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

// With a packBuffer, destination is an offset into that buffer, not an address; nullptr then means
// its start.
void HostFramebuffer::Read(unsigned type, void* destination, unsigned packBuffer) const {
    const GLint previousRead = Get(GL_READ_FRAMEBUFFER_BINDING);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_.get());
    {
        ScopedPixelStore store(PixelTransfer::Pack, packBuffer);
        glReadPixels(0, 0, width_, height_, GL_RGBA, type, destination);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
}

std::vector<uint8_t> HostFramebuffer::ReadPixels() const {
    // Widened to size_t before multiplying: 1920 x 1080 needs 8294400 bytes. A default-constructed
    // framebuffer has size 0 and gives an empty vector.
    std::vector<uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
    if (valid())
        Read(GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void HostFramebuffer::ReadPixelsInto(unsigned packBuffer) const {
    if (valid())
        Read(GL_UNSIGNED_BYTE, nullptr, packBuffer);
}

std::vector<float> HostFramebuffer::ReadPixelsFloat() const {
    std::vector<float> pixels(static_cast<size_t>(width_) * height_ * 4);
    if (valid())
        Read(GL_FLOAT, pixels.data());
    return pixels;
}

void HostFramebuffer::Release() {
    // FBO first, then its attachment, matching the destruction order; the zero sizes then make
    // later reads return empty vectors.
    framebuffer_.Release();
    colour_.Release();
    width_ = 0;
    height_ = 0;
}

}  // namespace ffglhost
