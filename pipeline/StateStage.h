// The state: the effect's fxState iterated on a ping-pong pair that keeps
// its memory from frame to frame. An effect switches it on in its
// constructor (EnableState); left off, it compiles and makes nothing.
#pragma once

#include <string>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "sdk/Params.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct StateStage {
    bool stateEnabled = false;
    float stateScale = 1.0f;
    int stateIterations = 1;
    std::string stateSource;  // the assembled fragment text
    ffglex::ShaderProgram stateProgram;
    ffglex::RenderTarget stateTargets[2];
    int stateIndex = 0;
    double stateLastTime = -1.0;
    float stateDeltaTime = 1.0f / 60.0f;  // sent as stateDt
    // Cleared by the pass, on the restart a new size brings.
    StageTargets targets{{&stateTargets[0], GL_RGBA16F, Contents::kWrittenFirst},
                         {&stateTargets[1], GL_RGBA16F, Contents::kWrittenFirst}};
    // Its texts come with Init.
    StagePrograms programs{
        {{&stateProgram, "effect state", "", "", WhenMade::kAtInit, [this] { return stateEnabled; }}}};

    // The program runs with the effect's vertex text, its fragment text
    // headed by a uniform for each of `params`, as the main program's.
    void StartPrograms(ProgramBatch& batch, const std::string& effectVertex, const ffglqs::ParamVector& params);
    bool Whole(const PixelSize& size) const { return targets.Whole(size); }
    bool Make(const PixelSize& size) { return targets.Make(size); }
    void Release();
    // The targets' size; 0 while they are not made.
    int stateWidth() const { return targets.Size().width; }
    int stateHeight() const { return targets.Size().height; }
    PingPong<ffglex::RenderTarget> StateMemory() { return {stateTargets, stateIndex}; }
};

// Fields, the pre-pass and the last state → the new state and the step it
// took, returned (texture 0 when there is none).
StateTexture DrawStatePasses(StateStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                            const FieldTextures& fields, const SizedTexture& pre);

}  // namespace pipeline
