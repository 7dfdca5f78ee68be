// Drives an FXBase-derived effect in this process, the way the entry point
// does, so tests can read its internal targets back.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "framework/FXBase.h"
#include "host/HostFramebuffer.h"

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
        effect_.SetTime(t);
        FFGLTextureStruct texture{uint32_t(width), uint32_t(height), uint32_t(width), uint32_t(height), input};
        FFGLTextureStruct* inputs[] = {&texture};
        ProcessOpenGLStruct process{1, inputs, output_.fbo()};
        output_.Bind();
        const FFResult result = effect_.ProcessOpenGL(&process);
        ffglhost::HostFramebuffer::Unbind();
        return result;
    }

    std::vector<uint8_t> Output() const { return output_.ReadPixels(); }

private:
    FXBase& effect_;
    ffglhost::HostFramebuffer output_;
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
