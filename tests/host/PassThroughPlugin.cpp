// The smallest honest FFGL effect: it copies its input into the host's
// framebuffer, scaled to the viewport, so the media tests can hold what comes
// out of ffgl-render to what went in. Its one parameter, Level, paints the
// whole output that grey instead when above 0, so a test can read back the
// value the host sent for each frame.

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cstring>

#include "sdk/FFGLTypes.h"

#define PASS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Instance {
    GLuint readFbo = 0;
    GLint width = 0, height = 0;
    float level = 0.0f;
};

const char kLevelName[] = "Level";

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
    if (instance->level > 0.0f) {
        // glClearBuffer leaves the clear colour alone, which the host expects back.
        const GLfloat grey[4] = {instance->level, instance->level, instance->level, 1.0f};
        glClearBufferfv(GL_COLOR, 0, grey);
    }
    return ffgl::kSuccess;
}

FFUInt32 SetLevel(Instance* instance, const SetParameterStruct* set) {
    if (!instance || !set || set->ParameterNumber != 0)
        return ffgl::kFail;
    float value = 0.0f;
    std::memcpy(&value, &set->NewParameterValue.UIntValue, sizeof value);
    instance->level = value;
    return ffgl::kSuccess;
}

FFMixed FloatResult(float value) {
    FFMixed result = U32(0);
    std::memcpy(&result.UIntValue, &value, sizeof value);
    return result;
}

FFUInt32 WriteRange(GetRangeStruct* range) {
    if (!range || range->parameterNumber != 0)
        return ffgl::kFail;
    range->range.min = 0.0f;
    range->range.max = 1.0f;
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
        case ffgl::kGetNumParameters: return U32(1);
        case ffgl::kGetParameterName: return input.UIntValue == 0 ? Pointer(kLevelName) : U32(ffgl::kFail);
        case ffgl::kGetParameterType: return U32(input.UIntValue == 0 ? ffgl::kTypeStandard : ffgl::kFail);
        case ffgl::kGetParameterDefault: return input.UIntValue == 0 ? FloatResult(0.0f) : U32(ffgl::kFail);
        case ffgl::kGetRange: return U32(WriteRange(static_cast<GetRangeStruct*>(input.PointerValue)));
        case ffgl::kSetParameter:
            return U32(SetLevel(instance, static_cast<const SetParameterStruct*>(input.PointerValue)));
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
