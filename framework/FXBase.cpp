/*
 * Joins an effect's text and parameters to the framework's and passes the host's calls on to the
 * frame driver. An effect first adds its own parameters and enables the stages it wants, then
 * calls SetupEffect, which adds the framework parameters and assembles the programs from what it
 * finds at that moment. Each Render then reads the parameters into one FrameSettings and hands the
 * driver this object too, whose FieldPassesDone, MainDrawBegins and MainDrawEnds lead to the
 * effect's own hooks.
 */
#include "framework/FXBase.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "framework/ProgramAssembly.h"
#include "pipeline/FrameDriver.h"
#include "platform/DebugOutput.h"

using framework::names::FrameParam;

FXBase::FXBase() : driver(std::make_unique<pipeline::FrameDriver>()) {
    SetMinInputs(1);
    SetMaxInputs(1);
}

// Frees memory only: the host has called DeInitGL (and so Clean) before.
FXBase::~FXBase() = default;

void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    pipeline::PreStage& pre = driver->pre;
    pre.preEnabled = true;
    pre.preScale = scale;
    pre.prePixelBudget = pixelBudget;
    pre.preFixedWidth = fixedWidth;
    pre.preFixedHeight = fixedHeight;
}

void FXBase::EnableState(float scale, int iterations) {
    pipeline::StateStage& state = driver->state;
    state.stateEnabled = true;
    state.stateScale = scale;
    state.stateIterations = iterations;
}

void FXBase::EnableHistory(int count, float scale, float delay) {
    pipeline::EchoStage& echo = driver->echo;
    // A count outside 0 to 4 is pulled in, so 6 gives 4 and -1 gives 0; scale and delay are stored
    // as given.
    echo.echoCount = std::clamp(count, 0, 4);
    echo.echoScale = scale;
    echo.echoDelay = delay;
}

void FXBase::SetupEffect(const char* glsl, bool make3D, int autoMaterialPreset, int defaultMask) {
    EffectOptions options;
    options.make3D = make3D;
    // Clamped while still an int, so that no number outside the material table is cast to a
    // Preset.
    options.autoMaterial = debris::Preset(std::clamp(autoMaterialPreset, 0, debris::kMaterialCount - 1));
    options.defaultMask = defaultMask;
    SetupEffect(glsl, options);
}

void FXBase::SetupEffect(const char* glsl, const EffectOptions& options) {
    // Clamped here as well, since an effect can call this overload directly with its own options.
    autoMaterial = std::clamp(int(options.autoMaterial), 0, debris::kMaterialCount - 1);
    // A null text must not reach std::string, whose constructor does not accept it.
    const std::string text = glsl ? glsl : "";

    // An effect that names its own Motion_Sens handles motion itself.
    const bool addMotion = FindParam(framework::names::kMotionSens) == nullptr;
    // The lookup above has to come before the framework parameters are added, so that it finds
    // only a Motion_Sens of the effect's own. Its answer is shared by the shader features, the
    // motion pass and the frame settings, which must agree.
    motionReveal = addMotion;
    driver->motion.motionEnabled = addMotion;
    genericInertia = !framework::HandlesInertiaItself(text);
    driver->physics.inertiaEnabled = genericInertia;

    ffglqs::ParamVector frameworkParams = framework::MakeFrameworkParams(addMotion, options.make3D, options.defaultMask);
    // Must run before the loop below: once the framework parameters are in GetParams, each would
    // match its own name and be refused.
    RefuseFrameworkNames(frameworkParams);
    // The pointers are given away here, so frameworkParams is not to be read after this loop.
    for (std::shared_ptr<ffglqs::Param>& param : frameworkParams) AddParam(std::move(param));
    // Starts at 0 to cover the effect's own parameters as well as the framework's.
    for (size_t i = 0; i < GetNumParams(); ++i)
        SetParamDisplayName(i, framework::DisplayNameOf(GetParamInfo(i)->GetName()));

    framework::MainFeatures features;
    features.genericInertia = genericInertia;
    features.make3D = options.make3D;
    features.motionReveal = motionReveal;
    // Built into the shader text here but tested again at each draw, so brandEnabled has to be
    // settled before SetupEffect and left alone afterwards.
    features.brand = brandEnabled;
    SetFragmentShader(framework::AssembleMainProgram(text, features));
    pipeline::PreStage& pre = driver->pre;
    pipeline::StateStage& state = driver->state;
    // A stage enabled after this point would get no program text from here.
    if (pre.preEnabled) pre.preSource = framework::AssemblePreProgram(text);
    if (state.stateEnabled) state.stateSource = framework::AssembleStateProgram(text);
    // Comes after the AddParam loop, or the framework parameters would not be found.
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
        // A name that is on both lists is reported as a parameter.
        const std::string message = "Effect parameter \"" + name + "\" has the name of a framework " +
                                    (parameter ? "parameter" : "uniform") + "; give it another name.";
        // Logged before the throw, so the reason is on record even if the caller swallows the
        // exception.
        platform::WriteLogLine(message);
        throw std::invalid_argument(message);
    }
}

// Every parameter the frame reads is on names::kFrameReads, which the unit
// tests hold against the parameter table.
void FXBase::FindFrameParams() {
    // A parameter the effect does not have is stored as null, which the readers must allow for.
    for (const framework::names::FrameRead& read : framework::names::kFrameReads)
        frameParams[int(read.param)] = FindParam(read.name);
}

bool FXBase::motionPassEnabled() const { return driver->motion.motionEnabled; }
const std::string& FXBase::preProgramText() const { return driver->pre.preSource; }
const std::string& FXBase::stateProgramText() const { return driver->state.stateSource; }
const diagnostics::PerfStats& FXBase::perfState() const { return driver->perfStats; }

FFResult FXBase::Init() {
    return driver->Init(GetVertexShaderText(), GetParams()) ? ffgl::kSuccess : ffgl::kFail;
}

FFResult FXBase::Render(ProcessOpenGLStruct* process) {
    // The settings are read once per call, so the whole frame works from the same values.
    const pipeline::EffectFrame effect{shader,    quad,       GetParams(),        DefaultUniformValues(),
                                       hostTime(), viewport(), ReadFrameSettings()};
    return driver->Render(process, effect, *this) ? ffgl::kSuccess : ffgl::kFail;
}

void FXBase::Clean() { driver->Clean(); }

pipeline::FrameSettings FXBase::ReadFrameSettings() const {
    // Keeps whether the parameter exists beside its value, so that an absent one can be told from
    // one set to zero; ValueOr instead puts a default in its place.
    auto setting = [this](FrameParam param) {
        const ffglqs::Param* found = FrameParamOf(param);
        return found ? pipeline::Setting{found->GetValue(), true} : pipeline::Setting{};
    };
    pipeline::FrameSettings settings;
    settings.motionReveal = motionReveal;
    settings.genericInertia = genericInertia;
    settings.autoMaterial = autoMaterial;
    settings.scopeOn = ValueOr(FrameParam::kScope, 1.0f) >= 0.5f;
    // With the scope off, the mask mode is 2 whatever the mask source says. A missing scope
    // parameter counts as on.
    settings.maskMode = settings.scopeOn ? ValueOr(FrameParam::kMaskSource, 0.0f) : 2.0f;
    settings.lumaKey = ValueOr(FrameParam::kLumaKey, 0.12f);
    settings.renderScaleOption = setting(FrameParam::kRenderScale);
    settings.edgeSmooth = ValueOr(FrameParam::kEdgeSmooth, 0.8f);
    // All three conditions must hold. A missing mode reads as 0 and turns the request off, while a
    // missing motion amount reads as 1 and does not.
    settings.revealRequested =
        motionReveal && ValueOr(FrameParam::kMotionMode, 0.0f) > 0.5f && ValueOr(FrameParam::kMotion, 1.0f) > 0.001f;
    settings.motionSens = setting(FrameParam::kMotionSens);
    settings.motionDecay = setting(FrameParam::kMotionDecay);
    settings.inertia = ValueOr(FrameParam::kInertia, 1.0f);
    settings.delay = setting(FrameParam::kDelay);
    settings.debrisAmount = ValueOr(FrameParam::kDebris, 0.0f);
    // Rounded rather than cut, so a choice that arrives as 1.9999 gives 2, not 1.
    settings.materialOption = pipeline::RoundHalfAway(ValueOr(FrameParam::kMaterial, 0.0f));
    settings.collide = ValueOr(FrameParam::kCollide, 1.0f);
    settings.ground = ValueOr(FrameParam::kGround, 1.0f);
    return settings;
}

void FXBase::FieldPassesDone() { AfterFieldPasses(); }

void FXBase::MainDrawBegins(unsigned mainProgram) {
    // Brand drawing encloses the effect's hooks: it begins before BeforeMainDraw and, in
    // MainDrawEnds, finishes after AfterMainDraw. Keep the two orders mirrored.
    if (brandEnabled) BrandBeforeDraw(mainProgram);
    BeforeMainDraw();
}

void FXBase::MainDrawEnds() {
    AfterMainDraw();
    if (brandEnabled) BrandAfterDraw();
}
