#include "framework/FXBase.h"

#include <GL/glew.h>

#include <algorithm>

#include "framework/FrameworkParams.h"
#include "framework/ProgramAssembly.h"
#include "sdk/FragmentHeader.h"
#include "sdk/Scoped.h"

namespace {

template <size_t N>
void ReleaseAll(ffglex::RenderTarget (&targets)[N]) {
    for (ffglex::RenderTarget& target : targets) target.Release();
}

}  // namespace

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

// Frees memory only: the host has called DeInitGL (and so Clean) before.
FXBase::~FXBase() = default;

void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    preEnabled = true;
    preScale = scale;
    prePixelBudget = pixelBudget;
    preFixedWidth = fixedWidth;
    preFixedHeight = fixedHeight;
}

void FXBase::EnableState(float scale, int iterations) {
    stateEnabled = true;
    stateScale = scale;
    stateIterations = iterations;
}

void FXBase::EnableHistory(int count, float scale, float delay) {
    echoCount = std::clamp(count, 0, 4);
    echoScale = scale;
    echoDelay = delay;
}

void FXBase::SetupEffect(const char* glsl, bool make3D, int autoMaterialPreset, int defaultMask) {
    autoMaterial = std::clamp(autoMaterialPreset, 0, 9);
    const std::string text = glsl ? glsl : "";

    // An effect that names its own Motion_Sens handles motion itself.
    const bool addMotion = FindParam("Motion_Sens") == nullptr;
    motionReveal = addMotion;
    motionEnabled = addMotion;
    genericInertia = !framework::HandlesInertiaItself(text);

    for (std::shared_ptr<ffglqs::Param>& param : framework::MakeFrameworkParams(addMotion, make3D, defaultMask))
        AddParam(std::move(param));
    for (size_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, framework::DisplayNameOf(GetParamInfo(i)->GetName()));

    framework::MainFeatures features;
    features.genericInertia = genericInertia;
    features.make3D = make3D;
    features.motionReveal = motionReveal;
    features.brand = brandEnabled;
    SetFragmentShader(framework::AssembleMainProgram(text, features));
    if (preEnabled) preSource = framework::AssemblePreProgram(text);
    if (stateEnabled) stateSource = framework::AssembleStateProgram(text);
}

bool FXBase::CompileEffectProgram(ffglex::ShaderProgram& program, const std::string& source) {
    return program.Compile(GetVertexShaderText(), ffglqs::BuildFragmentProgram(GetParams(), source));
}

FFResult FXBase::Init() {
    if (stateEnabled && !CompileEffectProgram(stateProgram, stateSource)) return ffgl::kFail;
    if (preEnabled && !CompileEffectProgram(preProgram, preSource)) return ffgl::kFail;
    return ffgl::kSuccess;
}

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures || !frame->inputTextures[0]) return ffgl::kFail;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.HardwareWidth == 0 || input.HardwareHeight == 0) return ffgl::kFail;

    shader.Set("maxUV", float(input.Width) / float(input.HardwareWidth),
               float(input.Height) / float(input.HardwareHeight));
    shader.Set("beatClock", barClock.Advance(barPhase()));
    shader.Set("inputTexture", 0);
    {
        ffglex::ScopedSamplerActivation unit(0);
        ffglex::ScopedTextureBinding texture(GL_TEXTURE_2D, input.Handle);
        quad.Draw();
    }
    return ffgl::kSuccess;
}

void FXBase::Clean() {
    maskProgram.Release();
    maskBlurProgram.Release();
    maskTarget.Release();
    maskScratch.Release();
    motionProgram.Release();
    ReleaseAll(motionTargets);
    physProgram.Release();
    debris.simulationProgram.Release();
    historyInputProgram.Release();
    fieldHistoryProgram.Release();
    revealProgram.Release();
    ReleaseAll(historyTargets);
    ReleaseAll(fieldHistoryTargets);
    ReleaseAll(revealTargets);
    historyWidth = historyHeight = 0;
    debris.renderProgram.Release();
    pipeline::ReleasePooledTarget(debris.effectTarget);
    blitProgram.Release();
    pipeline::ReleasePooledTarget(scaledTarget);
    scaledWidth = scaledHeight = 0;
    historyActive = false;
    revealActive = false;
    stateProgram.Release();
    echoCopyProgram.Release();
    ReleaseAll(echoTargets);
    echoCursor = echoWidth = echoHeight = 0;
    echoLastCapture = -1.0;
    ReleaseAll(stateTargets);
    stateLastTime = -1.0;
    stateWidth = stateHeight = 0;
    preProgram.Release();
    preTarget.Release();
    preWidth = preHeight = 0;
    debris.atlasProgram.Release();
    for (ffglex::RenderTarget (&pair)[2] : debris.state) ReleaseAll(pair);
    ReleaseAll(debris.atlas);
    debris.width = debris.height = 0;
    ReleaseAll(physTargets);
    ReleaseAll(physVelTargets);
    inertiaTarget.Release();
    inertiaProgram.Release();
    blitFailed = revealFailed = debrisFailed = false;
    fieldWidth = fieldHeight = 0;
}
