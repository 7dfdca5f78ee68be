// The smallest honest FFGL effect: it copies its input into the host's
// framebuffer, scaled to the viewport, so the media tests can hold what comes
// out of ffgl-render to what went in.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cstring>

#include "sdk/FFGLTypes.h"

#define PASS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Instance {
    GLuint readFbo = 0;
    GLint width = 0, height = 0;
};

FFMixed U32(FFUInt32 value) {
    FFMixed result;
    std::memset(&result, 0, sizeof result);
    result.UIntValue = value;
    return result;
}

FFMixed Pointer(const void* pointer) {
    FFMixed result;
    std::memset(&result, 0, sizeof result);
    result.PointerValue = const_cast<void*>(pointer);
    return result;
}

FFUInt32 Capability(FFUInt32 capability) {
    switch (capability) {
        case ffgl::kCapSetTime:
        case ffgl::kCapMinInputFrames:
        case ffgl::kCapMaxInputFrames: return 1;
        default: return 0;
    }
}

FFMixed Instantiate(const FFGLViewportStruct* viewport) {
    auto* instance = new Instance;
    instance->width = static_cast<GLint>(viewport->width);
    instance->height = static_cast<GLint>(viewport->height);
    glGenFramebuffers(1, &instance->readFbo);
    return Pointer(instance);
}

// The host has its framebuffer bound for both drawing and reading; reading
// goes back to it afterwards, as the host's GL contract asks.
FFUInt32 Process(Instance* instance, const ProcessOpenGLStruct* frame) {
    if (!instance || !frame || frame->numInputTextures < 1 || !frame->inputTextures[0])
        return ffgl::kFail;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    const GLint width = static_cast<GLint>(input.Width), height = static_cast<GLint>(input.Height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, instance->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, input.Handle, 0);
    const bool sameSize = width == instance->width && height == instance->height;
    glBlitFramebuffer(0, 0, width, height, 0, 0, instance->width, instance->height, GL_COLOR_BUFFER_BIT,
                      sameSize ? GL_NEAREST : GL_LINEAR);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame->HostFBO);
    return ffgl::kSuccess;
}

}  // namespace

PASS_EXPORT FFMixed plugMain(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
    static const PluginInfoStruct kInfo = {2, 1, {'P', 'A', 'S', 'S'}, "Pass Through", ffgl::kPluginTypeEffect};
    auto* instance = static_cast<Instance*>(instanceId);
    switch (code) {
        case ffgl::kGetInfo: return Pointer(&kInfo);
        case ffgl::kInitialise:
        case ffgl::kDeinitialise:
        case ffgl::kSetTime:
        case ffgl::kSetHostInfo: return U32(ffgl::kSuccess);
        case ffgl::kGetNumParameters: return U32(0);
        case ffgl::kGetPluginCaps: return U32(Capability(input.UIntValue));
        case ffgl::kInstantiateGL: return Instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
        case ffgl::kProcessOpenGL:
            return U32(Process(instance, static_cast<const ProcessOpenGLStruct*>(input.PointerValue)));
        case ffgl::kDeinstantiateGL:
            if (instance)
                glDeleteFramebuffers(1, &instance->readFbo);
            delete instance;
            return U32(ffgl::kSuccess);
        default: return U32(ffgl::kFail);
    }
}
