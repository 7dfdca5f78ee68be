#include "framework/FXBase.h"

#include <GL/glew.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "framework/ProgramAssembly.h"
#include "pipeline/PassScope.h"
#include "platform/DebugOutput.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/FragmentHeader.h"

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
    EffectOptions options;
    options.make3D = make3D;
    options.autoMaterial = debris::Preset(std::clamp(autoMaterialPreset, 0, debris::kMaterialCount - 1));
    options.defaultMask = defaultMask;
    SetupEffect(glsl, options);
}

void FXBase::SetupEffect(const char* glsl, const EffectOptions& options) {
    autoMaterial = std::clamp(int(options.autoMaterial), 0, debris::kMaterialCount - 1);
    const std::string text = glsl ? glsl : "";

    // An effect that names its own Motion_Sens handles motion itself.
    const bool addMotion = FindParam(framework::names::kMotionSens) == nullptr;
    motionReveal = addMotion;
    motionEnabled = addMotion;
    genericInertia = !framework::HandlesInertiaItself(text);

    ffglqs::ParamVector frameworkParams = framework::MakeFrameworkParams(addMotion, options.make3D, options.defaultMask);
    RefuseFrameworkNames(frameworkParams);
    for (std::shared_ptr<ffglqs::Param>& param : frameworkParams) AddParam(std::move(param));
    for (size_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, framework::DisplayNameOf(GetParamInfo(i)->GetName()));

    framework::MainFeatures features;
    features.genericInertia = genericInertia;
    features.make3D = options.make3D;
    features.motionReveal = motionReveal;
    features.brand = brandEnabled;
    SetFragmentShader(framework::AssembleMainProgram(text, features));
    if (preEnabled) preSource = framework::AssemblePreProgram(text);
    if (stateEnabled) stateSource = framework::AssembleStateProgram(text);
    FindFrameParams();
}

// A parameter of the effect that took a framework name would be declared
// twice in the programs, or read by the frame as the framework's: refused
// here, by name, rather than as a driver message when a host first
// instantiates the plugin.
void FXBase::RefuseFrameworkNames(const ffglqs::ParamVector& frameworkParams) const {
    const std::vector<std::string> uniforms = framework::FrameworkUniformNames();
    for (const std::shared_ptr<ffglqs::Param>& own : GetParams()) {
        const std::string& name = own->GetName();
        const bool parameter = std::any_of(frameworkParams.begin(), frameworkParams.end(),
                                           [&](const auto& param) { return param->GetName() == name; });
        const bool uniform = std::find(uniforms.begin(), uniforms.end(), name) != uniforms.end();
        if (!parameter && !uniform) continue;
        const std::string message = "Effect parameter \"" + name + "\" has the name of a framework " +
                                    (parameter ? "parameter" : "uniform") + "; give it another name.";
        platform::WriteLogLine(message);
        throw std::invalid_argument(message);
    }
}

// Every parameter the frame reads is on names::kFrameReads, which the unit
// tests hold against the parameter table.
void FXBase::FindFrameParams() {
    for (const framework::names::FrameRead& read : framework::names::kFrameReads)
        frameParams[int(read.param)] = FindParam(read.name);
}

std::string FXBase::EffectProgramText(const std::string& source) const {
    return ffglqs::BuildFragmentProgram(GetParams(), source);
}

// The framework's pass programs. They are started together and finished in
// order, so a driver that builds programs on threads of its own builds them
// side by side. Programs of optional passes compile on their first frame
// instead.
FFResult FXBase::Init() {
    // A constant of the context: read once, not every frame.
    GLint largestTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    maxTextureSize = largestTexture;

    ffglex::ShaderProgram* batch[16] = {};
    size_t count = 0;
    bool ready = true;
    auto start = [&](ffglex::ShaderProgram& program, const std::string& vertex, const std::string& fragment,
                     const char* name) {
        ready = program.Start(vertex, fragment, name) && ready;
        if (count < std::size(batch)) batch[count++] = &program;
    };
    start(maskProgram, kFullscreenVS, VersionedText("", kInputReadGLSL, kMaskFS), "mask");
    start(maskBlurProgram, kFullscreenVS, kMaskBlurFS, "mask blur");
    if (motionEnabled) start(motionProgram, kFullscreenVS, VersionedText("", kInputReadGLSL, kMotionFS), "motion");
    if (stateEnabled) start(stateProgram, GetVertexShaderText(), EffectProgramText(stateSource), "effect state");
    if (preEnabled) start(preProgram, GetVertexShaderText(), EffectProgramText(preSource), "effect pre-pass");
    if (echoCount > 0)
        start(echoCopyProgram, kFullscreenVS, VersionedText("", kInputReadGLSL, kCopyInputFS), "echo copy");
    start(physDiffProgram, kFullscreenVS, kPhysGradFS, "physics differences");
    start(physProgram, kFullscreenVS, VersionedText("", kPhysFS), "physics step");
    start(physEdgeProgram, kFullscreenVS, VersionedText("#define DIRECT\n", kPhysFS), "physics step (edge)");
    start(historyInputProgram, kFullscreenVS, VersionedText("", kHistoryInputFS), "input history");
    start(fieldHistoryProgram, kFullscreenVS, kFieldHistoryFS, "mask history");
    if (genericInertia) start(inertiaProgram, kFullscreenVS, kInertiaFS, "inertia low-pass");
    // Every started program is finished, so none is left half made.
    for (size_t i = 0; i < count; ++i) ready = batch[i]->Finish() && ready;
    return ready ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
    maskProgram.Release();
    maskBlurProgram.Release();
    maskTarget.Release();
    maskScratch.Release();
    motionProgram.Release();
    pipeline::ReleaseTargets(motionTargets);
    physProgram.Release();
    physDiffProgram.Release();
    physEdgeProgram.Release();
    historyInputProgram.Release();
    historyScaledProgram.Release();
    fieldHistoryProgram.Release();
    revealProgram.Release();
    ReleaseRevealTargets();
    pipeline::ReleaseTargets(historyTargets);
    pipeline::ReleaseTargets(fieldHistoryTargets);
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
    pipeline::ReleaseTargets(echoTargets);
    echoCursor = echoWidth = echoHeight = 0;
    echoLastCapture = -1.0;
    pipeline::ReleaseTargets(stateTargets);
    stateLastTime = -1.0;
    stateWidth = stateHeight = 0;
    preProgram.Release();
    preTarget.Release();
    preWidth = preHeight = 0;
    debris.ReleasePrograms();
    debris.ReleaseTargets();
    debris.width = debris.height = 0;
    pipeline::ReleaseTargets(physTargets);
    pipeline::ReleaseTargets(physVelTargets);
    physDiffTarget.Release();
    for (ffglex::TwoTargetFramebuffer& framebuffer : physStepFramebuffers) framebuffer.Release();
    inertiaTarget.Release();
    inertiaProgram.Release();
    blitFailed = revealFailed = debrisFailed = false;
    fieldWidth = fieldHeight = 0;
    checkedInput = 0;
}
