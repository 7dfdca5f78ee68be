// The motion field: luma change against the last frame and its decaying
// trail, at field size.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct MotionStage {
    bool motionEnabled = false;  // the framework added the motion parameters for this effect
    ffglex::ShaderProgram motionProgram;
    ffglex::RenderTarget motionTargets[2];
    int motionIndex = 0;
    int motionWarmup = 0;

    // Without motionEnabled the stage has no program and no target.
    void StartPrograms(ProgramBatch& batch);
    bool Whole(int width, int height) const;
    bool Make(int width, int height);
    void Release();
    PingPong<ffglex::RenderTarget> MotionField() { return {motionTargets, motionIndex, &motionWarmup}; }
};

// Input and the last field → the motion field, returned.
GLuint DrawMotionField(MotionStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
