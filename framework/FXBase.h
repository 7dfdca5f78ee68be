// The framework every effect of the series derives from. An effect adds its
// own parameters and hands its GLSL text to SetupEffect; FXBase adds the
// framework parameters and holds the frame (pipeline::FrameDriver), which
// owns every program and target of the pipeline and runs the frame's passes.
// GL objects are created in Init or lazily in a frame and released only in
// Clean; destruction frees memory, never a GL object. An effect sees the
// switches, the brand flag and the hooks; the pipeline's state is the
// framework's own.
#pragma once

#include <memory>
#include <string>

#include "debris/DebrisMaterial.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "pipeline/FrameHooks.h"
#include "sdk/FFGLQuickStart.h"

// The frame and what it reads are the pipeline's: held here by pointer, so a
// change to a pass recompiles no effect.
namespace pipeline {
class FrameDriver;
struct FrameSettings;
}  // namespace pipeline
namespace diagnostics {
struct PerfStats;
}  // namespace diagnostics

// What an effect tells the framework in SetupEffect.
struct EffectOptions {
    bool make3D = false;                                // the 3D studio stage and its Studio_3D parameter
    debris::Preset autoMaterial = debris::Preset::kFragment;  // the debris material "Auto" picks
    int defaultMask = framework::kMaskFullFrame;        // the Scope and Mask_Source it starts with
};

class FXBase : public ffglqs::Effect, private pipeline::FrameHooks {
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
    bool motionPassEnabled() const;
    bool genericInertiaRide() const { return genericInertia; }
    const std::string& preProgramText() const;
    const std::string& stateProgramText() const;
    const diagnostics::PerfStats& perfState() const;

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

    // Set by an effect that draws a brand: the brand hooks run around its
    // main pass.
    bool brandEnabled = false;

private:
    // White-box access for tests and benchmarks, which define it as a class
    // deriving from an effect; nothing in the plugin does.
    template <typename Effect>
    friend class FXBaseInternals;

    int autoMaterial = 0;  // the debris preset Material "Auto" picks
    // The frame: the stages with every program and target of the pipeline,
    // and the sequence of their passes. Made with the effect, never null.
    std::unique_ptr<pipeline::FrameDriver> driver;
    bool motionReveal = false;
    bool genericInertia = false;
    // The parameters the frame reads (framework::names::kFrameReads), found
    // once when the effect is set up; null where the effect has none, and the
    // read takes its fallback.
    const ffglqs::Param* frameParams[framework::names::kFrameParamCount] = {};
    void FindFrameParams();
    void RefuseFrameworkNames(const ffglqs::ParamVector& frameworkParams) const;
    const ffglqs::Param* FrameParamOf(framework::names::FrameParam param) const { return frameParams[int(param)]; }
    float ValueOr(framework::names::FrameParam param, float fallback) const {
        const ffglqs::Param* found = FrameParamOf(param);
        return found ? found->GetValue() : fallback;
    }
    // The switches and every parameter the frame reads, each read once.
    pipeline::FrameSettings ReadFrameSettings() const;

    // The frame's calls back into the effect, forwarded to the hooks above;
    // the brand hooks only when the brand stage is enabled.
    void FieldPassesDone() final;
    void MainDrawBegins(unsigned mainProgram) final;
    void MainDrawEnds() final;
};
