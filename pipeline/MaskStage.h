// The mask field: the mask pass, its two blurs and the field history that
// smooths it over time, all at field size.
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct MaskStage {
    ffglex::ShaderProgram maskProgram;
    ffglex::ShaderProgram maskBlurProgram;
    ffglex::ShaderProgram fieldHistoryProgram;
    ffglex::RenderTarget maskTarget;   // the mask, then the blurred mask
    ffglex::RenderTarget maskScratch;  // between the two blurs
    ffglex::RenderTarget fieldHistoryTargets[2];
    int fieldHistoryIndex = 0, fieldHistoryWarmup = 2;
    int fieldWidth = 0, fieldHeight = 0;  // 0 while the targets are not made

    void StartPrograms(ProgramBatch& batch);
    // Made at width × height and complete.
    bool Whole(int width, int height) const;
    bool Make(int width, int height);
    void Release();
    PingPong<ffglex::RenderTarget> FieldHistory() { return {fieldHistoryTargets, fieldHistoryIndex, &fieldHistoryWarmup}; }
};

// Input → maskTarget.
void DrawMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);
// maskTarget → maskScratch → maskTarget, one axis each.
void BlurMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);
// The blurred mask and the last field → the mask field, returned.
GLuint SmoothMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
