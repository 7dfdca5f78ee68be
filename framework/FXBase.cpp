#include "framework/FXBase.h"

#include <GL/glew.h>

#include <algorithm>

#include "framework/FrameworkParams.h"
#include "sdk/Scoped.h"

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

FXBase::~FXBase() = default;

void FXBase::SetupEffect(const char* glsl, bool make3D, int autoMaterialPreset, int defaultMask) {
    autoMaterial = std::clamp(autoMaterialPreset, 0, 9);
    const std::string text = glsl ? glsl : "";

    // An effect that names its own Motion_Sens handles motion itself.
    const bool addMotion = FindParam("Motion_Sens") == nullptr;
    motionReveal = addMotion;
    motionEnabled = addMotion;
    // Effects that mention the body's velocity or inertia ride it themselves.
    genericInertia = text.find("bodyVel") == std::string::npos && text.find("inertia") == std::string::npos;

    for (std::shared_ptr<ffglqs::Param>& param : framework::MakeFrameworkParams(addMotion, make3D, defaultMask))
        AddParam(std::move(param));
    for (size_t i = 0; i < GetNumParams(); ++i) SetParamDisplayName(i, framework::DisplayNameOf(GetParamInfo(i)->GetName()));

    SetFragmentShader(text);
}

FFResult FXBase::Init() { return ffgl::kSuccess; }

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return ffgl::kFail;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return ffgl::kFail;

    shader.Set("maxUV", float(input.Width) / float(input.HardwareWidth),
               float(input.Height) / float(input.HardwareHeight));
    shader.Set("beatClock", barCounter_.Advance(barPhase()));
    shader.Set("inputTexture", 0);
    {
        ffglex::ScopedSamplerActivation unit(0);
        ffglex::ScopedTextureBinding texture(GL_TEXTURE_2D, input.Handle);
        quad.Draw();
    }
    return ffgl::kSuccess;
}

void FXBase::Clean() {}
