#include "framework/FXBase.h"

#include <GL/glew.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "diagnostics/PerfLog.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "framework/ProgramAssembly.h"
#include "pipeline/PassScope.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StageTargets.h"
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
    pre.preEnabled = true;
    pre.preScale = scale;
    pre.prePixelBudget = pixelBudget;
    pre.preFixedWidth = fixedWidth;
    pre.preFixedHeight = fixedHeight;
}

void FXBase::EnableState(float scale, int iterations) {
    state.stateEnabled = true;
    state.stateScale = scale;
    state.stateIterations = iterations;
}

void FXBase::EnableHistory(int count, float scale, float delay) {
    echo.echoCount = std::clamp(count, 0, 4);
    echo.echoScale = scale;
    echo.echoDelay = delay;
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
    motion.motionEnabled = addMotion;
    genericInertia = !framework::HandlesInertiaItself(text);
    physics.inertiaEnabled = genericInertia;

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
    if (pre.preEnabled) pre.preSource = framework::AssemblePreProgram(text);
    if (state.stateEnabled) state.stateSource = framework::AssembleStateProgram(text);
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

// The framework's pass programs, stage by stage in frame order, started
// together and finished in order. Programs of optional passes compile on
// their first frame instead.
FFResult FXBase::Init() {
    // A constant of the context: read once, not every frame.
    GLint largestTexture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    maxTextureSize = largestTexture;
    if (!samplers.Create()) return ffgl::kFail;
    pipeline::ProgramBatch batch;
    history.StartPrograms(batch);
    mask.StartPrograms(batch);
    motion.StartPrograms(batch);
    physics.StartPrograms(batch);
    echo.StartPrograms(batch);
    if (pre.preEnabled)
        batch.Start(pre.preProgram, GetVertexShaderText(), EffectProgramText(pre.preSource), "effect pre-pass");
    if (state.stateEnabled)
        batch.Start(state.stateProgram, GetVertexShaderText(), EffectProgramText(state.stateSource), "effect state");
    return batch.Finish() ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() {
    history.Release();
    mask.Release();
    motion.Release();
    physics.Release();
    echo.Release();
    pre.Release();
    state.Release();
    output.Release();
    debris.Release();
    samplers.Release();
    diagnostics::ReleasePerfQueries(perfStats);
    diagnostics::ReleasePassTimers(passTimers);
    checkedInput = 0;
}
