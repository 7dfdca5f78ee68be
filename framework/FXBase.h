// The framework every effect of the series derives from. An effect adds its
// own parameters and hands its GLSL text to SetupEffect; FXBase adds the
// framework parameters, owns every program and target of the frame and runs
// the frame. Members are created in Init or lazily in a frame and released
// only in Clean; destruction frees memory, never a GL object. An effect sees
// the switches, the brand flag and the hooks; the pipeline's state is the
// framework's own.
#pragma once

#include <string>

#include "debris/DebrisMaterial.h"
#include "debris/DebrisStage.h"
#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfStats.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "pipeline/FrameValues.h"
#include "pipeline/HistoryStage.h"
#include "pipeline/MaskStage.h"
#include "pipeline/MemoryStages.h"
#include "pipeline/MotionStage.h"
#include "pipeline/OutputStage.h"
#include "pipeline/PhysicsStage.h"
#include "pipeline/PingPong.h"
#include "sdk/FFGLQuickStart.h"
#include "sdk/FrameClock.h"
#include "sdk/RenderTarget.h"
#include "sdk/Samplers.h"
#include "sdk/ShaderProgram.h"

// What an effect tells the framework in SetupEffect.
struct EffectOptions {
    bool make3D = false;                                // the 3D studio stage and its Studio_3D parameter
    debris::Preset autoMaterial = debris::Preset::kFragment;  // the debris material "Auto" picks
    int defaultMask = framework::kMaskFullFrame;        // the Scope and Mask_Source it starts with
};

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // Extension hooks, empty here. BrandBeforeDraw and BrandAfterDraw run only
    // when the brand stage is enabled.
    virtual void BeforeMainDraw() {}
    virtual void AfterMainDraw() {}
    virtual void AfterFieldPasses() {}
    virtual void BrandBeforeDraw(unsigned mainProgram) { (void)mainProgram; }
    virtual void BrandAfterDraw() {}

    // Read-only views for tests and diagnostics.
    int autoMaterialPreset() const { return autoMaterial; }
    bool motionRevealCompiled() const { return motionReveal; }
    bool motionPassEnabled() const { return motion.motionEnabled; }
    bool genericInertiaRide() const { return genericInertia; }
    const std::string& preProgramText() const { return pre.preSource; }
    const std::string& stateProgramText() const { return state.stateSource; }
    const diagnostics::PerfStats& perfState() const { return perfStats; }

protected:
    // Effect-facing switches of the effect-memory passes; call them in the
    // effect constructor before SetupEffect.
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
    void EnableState(float scale = 1.0f, int iterations = 1);
    // Up to four past frames; more are not supported (the ring has four).
    void EnableHistory(int count, float scale = 0.5f, float delay = 0.1f);

    // The effect constructor's last step: framework parameters, display
    // names, feature flags and the program texts. An effect parameter that
    // takes the name of a framework parameter or uniform is refused: the
    // message names it, and std::invalid_argument stops the construction
    // (the host is told the plugin failed to initialise).
    void SetupEffect(const char* glsl, const EffectOptions& options);
    // The same, with the options in order; autoMaterial is a preset index.
    void SetupEffect(const char* glsl, bool make3D, int autoMaterial, int defaultMask);

private:
    // White-box access for tests and benchmarks, which define it as a class
    // deriving from an effect; nothing in the plugin does.
    template <typename Effect>
    friend class FXBaseInternals;

    // Members in declared order, with their construction defaults.
    int autoMaterial = 0;

protected:
    // Set by an effect that draws a brand: the brand hooks run around its
    // main pass.
    bool brandEnabled = false;

private:
    // The frame's stages in frame order; each owns its programs, targets,
    // sizes and counters, makes them whole or not at all, and releases them.
    pipeline::HistoryStage history;
    pipeline::MaskStage mask;
    pipeline::MotionStage motion;
    pipeline::PhysicsStage physics;
    pipeline::EchoStage echo;
    pipeline::PreStage pre;
    pipeline::StateStage state;
    pipeline::OutputStage output;
    debris::DebrisStage debris;

    ffglex::Samplers samplers;  // every texture read of the frame goes through these
    diagnostics::PerfStats perfStats;
    diagnostics::PassTimers passTimers;  // this instance's queries of the pass timing
    bool motionReveal = false;
    bool genericInertia = false;
    double lastFrameTime = -1.0;
    float frameDt = 1.0f / 60.0f;
    ffglqs::BarCounter barClock;  // barCount and lastBarPhase
    // The parameters the frame reads (framework::names::kFrameReads), found
    // once when the effect is set up; null where the effect has none, and the
    // read takes its fallback.
    const ffglqs::Param* frameParams[framework::names::kFrameParamCount] = {};
    void FindFrameParams();
    void RefuseFrameworkNames(const ffglqs::ParamVector& frameworkParams) const;
    int maxTextureSize = 0;  // of the context, read in Init
    // The last input handle found to be a 2D texture with content; a new
    // handle is looked at once, so the steady frame asks GL nothing.
    unsigned checkedInput = 0;
    bool InputUsable(unsigned handle);
    const ffglqs::Param* FrameParamOf(framework::names::FrameParam param) const { return frameParams[int(param)]; }
    float ValueOr(framework::names::FrameParam param, float fallback) const {
        const ffglqs::Param* found = FrameParamOf(param);
        return found ? found->GetValue() : fallback;
    }

    // An effect-memory program's fragment text: the standard header and the
    // parameter uniforms in front of `source`; it runs with the effect's
    // vertex program.
    std::string EffectProgramText(const std::string& source) const;

    // The frame (pipeline/FrameDriver.cpp) calls the passes in order; each
    // pass is given its stage and what it reads, and returns what it writes.
    pipeline::FrameValues ReadFrameValues(const FFGLTextureStruct& input) const;
    // The parameters' share of the frame's values, each read once.
    void ReadFrameSettings(pipeline::FrameValues& frame) const;
    bool EnsureFieldTargets(int width, int height);
    // The passes that draw programs built from the effect's text, with the
    // standard and parameter uniforms of the SDK.
    // Fields → the pre-pass target (texture 0 when there is none).
    pipeline::SizedTexture DrawPrePass(pipeline::PreStage& stage, const pipeline::FrameValues& frame,
                                       const pipeline::FieldTextures& fields);
    // Fields and the pre-pass → the state memory (texture 0 when there is none).
    pipeline::SizedTexture DrawStatePasses(pipeline::StateStage& stage, const pipeline::FrameValues& frame,
                                           const pipeline::FieldTextures& fields, const pipeline::SizedTexture& pre);
    // Fields and memory → the effect's picture, in `offscreen` or the host's framebuffer.
    void DrawMainPass(const pipeline::FrameValues& frame, const pipeline::FieldTextures& fields,
                      const pipeline::MemoryTextures& memory, const ffglex::RenderTarget* offscreen);
};
