/*
 * Draws a quad with two input textures bound to units 0 and 1, leaving the mixing to the fragment
 * shader. Inputs are checked before any GL call, so a refused frame changes no state.
 */
#include "tests/effects/mixer/MixerEffect.h"

#include "sdk/Scoped.h"

// kMixerGLSL.glsl of this folder, compiled in by vq_add_effect.
extern const char kMixerGLSL[];

using ffglqs::ParamRange;

namespace {

// A texture may be larger than its picture. Requiring positive content no larger than the hardware
// size keeps the divisions in Render away from zero and their results within 0 to 1.
bool HasContent(const FFGLTextureStruct* texture) {
    return texture && texture->Handle != 0 && texture->Width > 0 && texture->Height > 0 &&
           texture->HardwareWidth >= texture->Width && texture->HardwareHeight >= texture->Height;
}

}  // namespace

MixerEffect::MixerEffect() {
    SetMinInputs(2);
    SetMaxInputs(2);
    AddParam(ParamRange::Create("Mix", 0.5f, {0.0f, 1.0f}));
    SetFragmentShader(kMixerGLSL);
}

FFResult MixerEffect::Render(ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 2 || !frame->inputTextures) return ffgl::kFail;
    const FFGLTextureStruct* first = frame->inputTextures[0];
    const FFGLTextureStruct* second = frame->inputTextures[1];
    if (!HasContent(first) || !HasContent(second)) return ffgl::kFail;
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    SendDefaultUniforms(shader, float(viewport().width), float(viewport().height));
    SendParams(shader);
    // The content's share of the texture: 640 texels used of 1024 give 0.625.
    shader.Set("maxUV", float(first->Width) / float(first->HardwareWidth),
               float(first->Height) / float(first->HardwareHeight));
    shader.Set("maxUV1", float(second->Width) / float(second->HardwareWidth),
               float(second->Height) / float(second->HardwareHeight));
    // Samplers take texture unit indices, not texture names.
    shader.Set("inputTexture", 0);
    shader.Set("inputTexture1", 1);
    ffglex::ScopedTextureBinding texture0(GL_TEXTURE_2D, first->Handle);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, second->Handle);
    quad.Draw();
    // Unit 1 is emptied while active; unit 0 is left active for the host.
    glBindTexture(GL_TEXTURE_2D, 0);
    // This must come before texture0 leaves scope, since its destructor acts on the active unit.
    glActiveTexture(GL_TEXTURE0);
    return ffgl::kSuccess;
}
