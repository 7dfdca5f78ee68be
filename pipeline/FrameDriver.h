// The frame: the nine stages that own every program and target of the
// pipeline, and the one ordered sequence of their passes. The framework
// holds one per effect instance and hands it, every frame, what the effect
// gives: its programs, its clock and its settings, and its hooks.
#pragma once

#include <array>
#include <string>

#include "debris/DebrisStage.h"
#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfStats.h"
#include "pipeline/EchoStage.h"
#include "pipeline/FrameHooks.h"
#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/HistoryStage.h"
#include "pipeline/MaskStage.h"
#include "pipeline/MotionStage.h"
#include "pipeline/OutputStage.h"
#include "pipeline/PhysicsStage.h"
#include "pipeline/PreStage.h"
#include "pipeline/StateStage.h"
#include "sdk/EffectUniforms.h"
#include "sdk/FFGLTypes.h"
#include "sdk/FrameClock.h"
#include "sdk/Params.h"
#include "sdk/Samplers.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

// What the effect hands one frame: the main program and screen quad the SDK
// made (and releases), every parameter, which the programs built from the
// effect's text are sent, this frame's clock and host time, the viewport the
// host last announced, and the settings the frame reads.
struct EffectFrame {
    ffglex::ShaderProgram& mainProgram;
    const ffglex::ScreenQuad& quad;
    const ffglqs::ParamVector& params;
    ffglqs::DefaultUniforms clock;
    double hostTime;
    FFGLViewportStruct announced;
    FrameSettings settings;
};

class FrameDriver {
public:
    // With the host's context current: the samplers and every stage's
    // programs but those compiled on first need; the pre and state programs
    // run with the effect's vertex text and a uniform for each of `params`.
    // False when any failed; what was made stays until Clean.
    bool Init(const std::string& effectVertex, const ffglqs::ParamVector& params);
    // One frame, top to bottom. False, with nothing drawn, without a usable
    // input, with an empty viewport or without field targets.
    bool Render(ProcessOpenGLStruct* process, const EffectFrame& effect, FrameHooks& hooks);
    // Releases every GL object of the stages and of the frame.
    void Clean();

    // The stages in frame order; each owns its programs, targets and
    // counters, makes its targets whole or not at all, and releases them.
    HistoryStage history;
    MaskStage mask;
    MotionStage motion;
    PhysicsStage physics;
    EchoStage echo;
    PreStage pre;
    StateStage state;
    OutputStage output;
    debris::DebrisStage debris;

    // Every stage's programs, in frame order: what the texts dump walks.
    std::array<const StagePrograms*, 9> ProgramLists() const {
        return {&history.programs, &mask.programs,  &motion.programs, &physics.programs,      &echo.programs,
                &pre.programs,     &state.programs, &output.programs, &debris.programs};
    }

    ffglex::Samplers samplers;  // every texture read of the frame goes through these
    diagnostics::PerfStats perfStats;
    diagnostics::PassTimers passTimers;  // this instance's queries of the pass timing
    double lastFrameTime = -1.0;
    float frameDt = 1.0f / 60.0f;
    ffglqs::BarCounter barClock;  // barCount and lastBarPhase

private:
    int maxTextureSize = 0;  // of the context, read in Init
    // The last input handle found to be a 2D texture with content; a new
    // handle is looked at once, so the steady frame asks GL nothing.
    unsigned checkedInput = 0;

    // The first input, when the frame can read it; null otherwise.
    const FFGLTextureStruct* UsableInput(const ProcessOpenGLStruct* process);
    bool InputUsable(unsigned handle);
    // The values the passes share, from the effect's and the host's.
    FrameValues StartFrame(const FFGLTextureStruct& input, const EffectFrame& effect, const Viewport& host,
                           unsigned hostFramebuffer);
    bool EnsureFieldTargets(const PixelSize& field);
    // This frame's step from the host time, and the bar count before its wrap.
    void StepClock(FrameValues& frame);
};

}  // namespace pipeline
