// The motion field: luma change against the last frame and its decaying
// trail, at field size.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"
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
    // The pass reads its last field before writing: it starts cleared.
    StageTargets targets{{&motionTargets[0], GL_RGBA16F, Contents::kCleared},
                         {&motionTargets[1], GL_RGBA16F, Contents::kCleared}};
    StagePrograms programs{{{&motionProgram, "motion", kFullscreenVS, VersionedText("", kInputReadGLSL, kMotionFS),
                             WhenMade::kAtInit, [this] { return motionEnabled; }}}};

    // Without motionEnabled the stage has no program and no target.
    void StartPrograms(ProgramBatch& batch) { programs.Start(batch); }
    bool Whole(const PixelSize& size) const { return targets.Whole(size, TargetsUsed()); }
    bool Make(const PixelSize& size);
    void Release();
    size_t TargetsUsed() const { return motionEnabled ? 2 : 0; }
    PingPong<ffglex::RenderTarget> MotionField() { return {motionTargets, motionIndex, &motionWarmup}; }
};

// Input and the last field → the motion field, returned.
GLuint DrawMotionField(MotionStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
