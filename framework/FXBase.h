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
#include "debris/DebrisState.h"
#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfStats.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/TargetPool.h"
#include "sdk/FFGLQuickStart.h"
#include "sdk/FrameClock.h"
#include "sdk/RenderTarget.h"
#include "sdk/ShaderProgram.h"
#include "sdk/TwoTargetFramebuffer.h"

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
    bool motionPassEnabled() const { return motionEnabled; }
    bool genericInertiaRide() const { return genericInertia; }
    const std::string& preProgramText() const { return preSource; }
    const std::string& stateProgramText() const { return stateSource; }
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
    bool motionEnabled = false;
    bool stateEnabled = false;
    bool historyActive = false;
    bool revealActive = false;
    ffglex::ShaderProgram blitProgram;
    pipeline::PoolHandle scaledTarget = nullptr;
    int scaledWidth = 0, scaledHeight = 0;
    diagnostics::PerfStats perfStats;
    diagnostics::PassTimers passTimers;  // this instance's queries of the pass timing
    int echoCount = 0;
    float echoScale = 0.5f;
    float echoDelay = 0.1f;
    ffglex::RenderTarget echoTargets[4];
    ffglex::ShaderProgram echoCopyProgram;
    int echoCursor = 0;
    int echoWidth = 0, echoHeight = 0;
    double echoLastCapture = -1.0;
    double echoCaptureTime[4] = {0.0, 0.0, 0.0, 0.0};
    bool preEnabled = false;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;
    std::string preSource;
    ffglex::ShaderProgram preProgram;
    ffglex::RenderTarget preTarget;
    int preWidth = 0, preHeight = 0;
    float stateScale = 1.0f;
    int stateIterations = 1;
    std::string stateSource;
    ffglex::ShaderProgram stateProgram;
    ffglex::RenderTarget stateTargets[2];
    int stateIndex = 0;
    int stateWidth = 0, stateHeight = 0;
    double stateLastTime = -1.0;
    float stateDeltaTime = 1.0f / 60.0f;
    bool motionReveal = false;
    ffglex::ShaderProgram motionProgram;
    ffglex::RenderTarget motionTargets[2];
    int motionIndex = 0;
    int motionWarmup = 0;
    ffglex::ShaderProgram physProgram;
    ffglex::RenderTarget physTargets[2];
    ffglex::RenderTarget inertiaTarget;
    ffglex::ShaderProgram inertiaProgram;
    bool genericInertia = false;
    ffglex::RenderTarget physVelTargets[2];
    int physIndex = 0;
    int physWarmup = 0;
    // The physics step in one draw: the signal's differences first, then both
    // halves of the state through one framebuffer per slot; the field's edge
    // band takes the program that differences the signal itself.
    ffglex::ShaderProgram physDiffProgram;
    ffglex::ShaderProgram physEdgeProgram;
    ffglex::RenderTarget physDiffTarget;
    ffglex::TwoTargetFramebuffer physStepFramebuffers[2];  // slot i: physVelTargets[i], physTargets[i]
    bool physicsReference = false;  // the edge program over the whole field, the reference for tests
    double lastFrameTime = -1.0;
    bool debrisFailed = false;
    bool revealFailed = false;
    bool blitFailed = false;
    debris::DebrisState debris;
    float frameDt = 1.0f / 60.0f;
    unsigned debrisFrameCounter = 0;
    ffglex::ShaderProgram historyInputProgram;
    // The history of an input of another size than its target (a reduced
    // render scale), which filters the input; made on its first such frame.
    ffglex::ShaderProgram historyScaledProgram;
    bool historyScaledFailed = false;
    ffglex::ShaderProgram fieldHistoryProgram;
    ffglex::RenderTarget historyTargets[2];
    ffglex::RenderTarget fieldHistoryTargets[2];
    int historyIndex = 0, fieldHistoryIndex = 0;
    int historyWidth = 0, historyHeight = 0;
    int historyWarmup = 2, fieldHistoryWarmup = 2;
    ffglex::ShaderProgram revealProgram;
    // Which texels changed between the last two history frames, so the reveal
    // counts a neighbourhood in four reads. The history pass writes it beside
    // the new history entry: slot i draws into historyTargets[i] and it.
    ffglex::RenderTarget revealChanged;
    ffglex::TwoTargetFramebuffer historyChangesFramebuffers[2];
    ffglex::RenderTarget revealTargets[2];
    int revealIndex = 0, revealWarmup = 2;
    ffglex::ShaderProgram maskProgram;
    ffglex::ShaderProgram maskBlurProgram;
    ffglex::RenderTarget maskTarget;
    ffglex::RenderTarget maskScratch;
    ffglqs::BarCounter barClock;  // barCount and lastBarPhase
    int fieldWidth = 0, fieldHeight = 0;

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

    // The ping-pong pairs, each with the index of its newest entry and its
    // warm-up count; the physics pairs flip together on one index.
    using TargetPair = pipeline::PingPong<ffglex::RenderTarget>;
    TargetPair InputHistory() { return {historyTargets, historyIndex, &historyWarmup}; }
    pipeline::PingPong<ffglex::TwoTargetFramebuffer> HistoryWithChanges() {
        return {historyChangesFramebuffers, historyIndex};
    }
    TargetPair RevealTrail() { return {revealTargets, revealIndex, &revealWarmup}; }
    TargetPair FieldHistory() { return {fieldHistoryTargets, fieldHistoryIndex, &fieldHistoryWarmup}; }
    TargetPair MotionField() { return {motionTargets, motionIndex, &motionWarmup}; }
    TargetPair BodyState() { return {physTargets, physIndex, &physWarmup}; }
    TargetPair SpringState() { return {physVelTargets, physIndex}; }
    pipeline::PingPong<ffglex::TwoTargetFramebuffer> PhysicsStep() { return {physStepFramebuffers, physIndex}; }
    TargetPair StateMemory() { return {stateTargets, stateIndex}; }

    // The frame's passes, each defined beside its kind in pipeline/ and
    // debris/, called by Render in frame order. What a pass reads from an
    // earlier one comes in as an argument; what a later one reads comes back.
    pipeline::FrameValues ReadFrameValues(const FFGLTextureStruct& input) const;
    // The parameters' share of the frame's values: mask, scale, smoothing, reveal.
    void ReadFrameSettings(pipeline::FrameValues& frame) const;
    bool EnsureFieldTargets(int width, int height);
    // Input → the input history and the motion reveal's trail.
    void DrawHistoryAndReveal(const pipeline::FrameValues& frame);
    // The reveal's trail, its changes map and the framebuffers that write the
    // map with the history; all or none of them exist.
    bool MakeRevealTargets();
    void ReleaseRevealTargets();
    // Input → the mask field, after its blurs and field history.
    unsigned DrawMaskField(const pipeline::FrameValues& frame);
    // Input → the motion field.
    unsigned DrawMotionField(const pipeline::FrameValues& frame);
    // Mask field → the physics field (body velocity and spring displacement).
    unsigned DrawPhysics(const pipeline::FrameValues& frame, unsigned maskField, float inertia);
    // Physics field → its inertia low-pass, for outputs large enough to want it.
    unsigned DrawInertiaLowPass(const pipeline::FrameValues& frame, unsigned physicsField, float inertia);
    // Input → the echo ring the main pass reads.
    void CaptureEcho(const pipeline::FrameValues& frame);
    // Fields → the pre-pass target (0 when there is none).
    unsigned DrawPrePass(const pipeline::FrameValues& frame, const pipeline::FieldTextures& fields);
    // Fields and pre-pass → the state memory (0 when there is none).
    unsigned DrawStatePasses(const pipeline::FrameValues& frame, const pipeline::FieldTextures& fields, unsigned pre);
    // The programs for `shape` and the targets for a render of scaledWidth ×
    // scaledHeight drawn to the host's viewport.
    bool PrepareDebris(int scaledWidth, int scaledHeight, int shape, const pipeline::Viewport& host);
    // Fields and the effect's picture → the debris step, atlas and the frame
    // drawn to the host; for a frame whose PrepareDebris succeeded.
    void RunDebris(const pipeline::FrameValues& frame, const pipeline::FieldTextures& fields, float amount,
                   const debris::DebrisMaterial& material);
    void SimulateDebris(const pipeline::FieldTextures& fields, float amount, const debris::DebrisMaterial& material);
    void CaptureDebrisAtlas();
    void FindDebrisTiles(const pipeline::FrameValues& frame, const debris::DebrisMaterial& material);
    void DrawDebris(const pipeline::FrameValues& frame, const debris::DebrisMaterial& material);
    // The off-screen target of the main pass, or null for the host's
    // framebuffer.
    struct MainTarget {
        const ffglex::RenderTarget* offscreen = nullptr;  // null: the host's framebuffer
        bool blit = false;                                // a reduced picture to stretch to the host
    };
    MainTarget ChooseMainTarget(const pipeline::FrameValues& frame, bool debrisActive);
    // Fields and memory → the effect's picture, in `offscreen` or the host's framebuffer.
    void DrawMainPass(const pipeline::FrameValues& frame, const pipeline::FieldTextures& fields,
                      const pipeline::MemoryTextures& memory, const ffglex::RenderTarget* offscreen);
    // A reduced picture → the host's framebuffer.
    void BlitScaled(const pipeline::FrameValues& frame, const ffglex::RenderTarget& scaled);
    void UpdateFrameInterval(double hostTime);
};
