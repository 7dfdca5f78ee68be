// Drives an FXBase-derived effect in this process, the way the entry point
// does, so tests can read its internal targets back.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "framework/FXBase.h"
#include "host/core/HostFramebuffer.h"

namespace vqtest {

class DirectRun {
public:
    // InitGL with a viewport of width × height; frames draw into a host
    // framebuffer of that size.
    DirectRun(FXBase& effect, int width, int height)
        : effect_(effect), output_(ffglhost::HostFramebuffer::Create(width, height)) {
        const FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
        ready_ = effect_.InitGL(&viewport) == ffgl::kSuccess;
    }
    ~DirectRun() {
        effect_.DeInitGL();
        output_.Release();
    }
    DirectRun(const DirectRun&) = delete;
    DirectRun& operator=(const DirectRun&) = delete;

    bool ready() const { return ready_; }

    // One frame of `input` (a GL texture of `width` × `height`) at host time t.
    FFResult Frame(GLuint input, int width, int height, double t) {
        return Frame(FFGLTextureStruct{uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height), input}, t);
    }

    // One frame of a host texture, whose hardware size may exceed its content.
    FFResult Frame(FFGLTextureStruct texture, double t) {
        effect_.SetTime(t);
        FFGLTextureStruct* inputs[] = {&texture};
        ProcessOpenGLStruct process{1, inputs, output_.fbo()};
        output_.Bind();
        if (hostViewport_[2] > 0) glViewport(hostViewport_[0], hostViewport_[1], hostViewport_[2], hostViewport_[3]);
        const FFResult result = effect_.ProcessOpenGL(&process);
        ffglhost::HostFramebuffer::Unbind();
        return result;
    }

    // A host viewport other than the whole framebuffer for the frames that
    // follow. A viewport larger than the framebuffer makes the plugin work
    // at a large output size while only the framebuffer's pixels are drawn.
    void SetHostViewport(int x, int y, int width, int height) {
        hostViewport_[0] = x;
        hostViewport_[1] = y;
        hostViewport_[2] = width;
        hostViewport_[3] = height;
    }

    std::vector<uint8_t> Output() const { return output_.ReadPixels(); }

private:
    FXBase& effect_;
    ffglhost::HostFramebuffer output_;
    int hostViewport_[4] = {0, 0, 0, 0};
    bool ready_ = false;
};

// The texture's level 0 as four floats per texel, bottom row first.
inline std::vector<float> ReadTextureFloats(GLuint texture, int width, int height) {
    std::vector<float> texels(size_t(width) * size_t(height) * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

}  // namespace vqtest
