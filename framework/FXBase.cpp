#include "framework/FXBase.h"

#include <GL/glew.h>

#include <algorithm>

#include "diagnostics/PerfLog.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "framework/ProgramAssembly.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/FragmentHeader.h"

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
    const bool addMotion = FindParam(framework::names::kMotionSens) == nullptr;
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
    FindFrameParams();
}

// Every parameter the frame reads is on names::kFrameReads, which the unit
// tests hold against the parameter table.
void FXBase::FindFrameParams() {
    for (const framework::names::FrameRead& read : framework::names::kFrameReads)
        frameParams[int(read.param)] = FindParam(read.name);
}

bool FXBase::CompileEffectProgram(ffglex::ShaderProgram& program, const std::string& source, const char* name) {
    return program.Compile(GetVertexShaderText(), ffglqs::BuildFragmentProgram(GetParams(), source), name);
}

// The framework's pass programs, in a fixed order; the first failure stops.
// Programs of optional passes compile on their first frame instead.
FFResult FXBase::Init() {
    // A constant of the context: read once, not every frame.
    GLint largestTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    maxTextureSize = largestTexture;
    const bool ready =
        maskProgram.Compile(kFullscreenVS, VersionedText("", kInputReadGLSL, kMaskFS), "mask") &&
        maskBlurProgram.Compile(kFullscreenVS, kMaskBlurFS, "mask blur") &&
        (!motionEnabled ||
         motionProgram.Compile(kFullscreenVS, VersionedText("", kInputReadGLSL, kMotionFS), "motion")) &&
        (!stateEnabled || CompileEffectProgram(stateProgram, stateSource, "effect state")) &&
        (!preEnabled || CompileEffectProgram(preProgram, preSource, "effect pre-pass")) &&
        (echoCount <= 0 ||
         echoCopyProgram.Compile(kFullscreenVS, VersionedText("", kInputReadGLSL, kCopyInputFS), "echo copy")) &&
        physDiffProgram.Compile(kFullscreenVS, kPhysGradFS, "physics differences") &&
        physProgram.Compile(kFullscreenVS, VersionedText("", kPhysFS), "physics step") &&
        physEdgeProgram.Compile(kFullscreenVS, VersionedText("#define DIRECT\n", kPhysFS), "physics step (edge)") &&
        historyInputProgram.Compile(kFullscreenVS, kHistoryInputFS, "input history") &&
        fieldHistoryProgram.Compile(kFullscreenVS, kFieldHistoryFS, "mask history") &&
        (!genericInertia || inertiaProgram.Compile(kFullscreenVS, kInertiaFS, "inertia low-pass"));
    return ready ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
    maskProgram.Release();
    maskBlurProgram.Release();
    maskTarget.Release();
    maskScratch.Release();
    motionProgram.Release();
    ReleaseAll(motionTargets);
    physProgram.Release();
    physDiffProgram.Release();
    physEdgeProgram.Release();
    historyInputProgram.Release();
    fieldHistoryProgram.Release();
    revealProgram.Release();
    revealChangedProgram.Release();
    revealChanged.Release();
    ReleaseAll(historyTargets);
    ReleaseAll(fieldHistoryTargets);
    ReleaseAll(revealTargets);
    historyWidth = historyHeight = 0;
    pipeline::ReleasePooledTarget(debris.effectTarget);
    blitProgram.Release();
    pipeline::ReleasePooledTarget(scaledTarget);
    scaledWidth = scaledHeight = 0;
    diagnostics::ReleasePerfQueries(perfStats);
    diagnostics::ReleasePassTimers(passTimers);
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
    debris.ReleasePrograms();
    debris.ReleaseTargets();
    debris.width = debris.height = 0;
    ReleaseAll(physTargets);
    ReleaseAll(physVelTargets);
    physDiffTarget.Release();
    for (ffglex::TwoTargetFramebuffer& framebuffer : physStepFramebuffers) framebuffer.Release();
    inertiaTarget.Release();
    inertiaProgram.Release();
    blitFailed = revealFailed = debrisFailed = false;
    fieldWidth = fieldHeight = 0;
    checkedInput = 0;
}
