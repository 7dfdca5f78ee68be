// The state: the effect's fxState iterated on a ping-pong pair that keeps
// its memory from frame to frame. An effect switches it on in its
// constructor (EnableState); left off, it compiles and makes nothing.
#pragma once

#include <string>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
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
    int stateWidth = 0, stateHeight = 0;  // 0 while the targets are not made
    double stateLastTime = -1.0;
    float stateDeltaTime = 1.0f / 60.0f;  // sent as stateDt

    // The program runs with the effect's vertex text, its fragment text
    // headed by a uniform for each of `params`, as the main program's.
    void StartPrograms(ProgramBatch& batch, const std::string& effectVertex, const ffglqs::ParamVector& params);
    bool Whole(const PixelSize& size) const;
    bool Make(const PixelSize& size);
    void Release();
    PingPong<ffglex::RenderTarget> StateMemory() { return {stateTargets, stateIndex}; }
};

// Fields, the pre-pass and the last state → the new state and the step it
// took, returned (texture 0 when there is none).
StateTexture DrawStatePasses(StateStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                            const FieldTextures& fields, const SizedTexture& pre);

}  // namespace pipeline
