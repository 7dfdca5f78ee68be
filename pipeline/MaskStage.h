// The mask field: the mask pass, its two blurs and the field history that
// smooths it over time, all at field size.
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

struct MaskStage {
    ffglex::ShaderProgram maskProgram;
    ffglex::ShaderProgram maskBlurProgram;
    ffglex::ShaderProgram fieldHistoryProgram;
    ffglex::RenderTarget maskTarget;   // the mask, then the blurred mask
    ffglex::RenderTarget maskScratch;  // between the two blurs
    ffglex::RenderTarget fieldHistoryTargets[2];
    int fieldHistoryIndex = 0, fieldHistoryWarmup = 2;
    // Every target is written each frame before any pass reads it.
    StageTargets targets{{&maskTarget, GL_RGBA16F, Contents::kWrittenFirst},
                         {&maskScratch, GL_RGBA16F, Contents::kWrittenFirst},
                         {&fieldHistoryTargets[0], GL_RGBA16F, Contents::kWrittenFirst},
                         {&fieldHistoryTargets[1], GL_RGBA16F, Contents::kWrittenFirst}};
    StagePrograms programs{{{&maskProgram, "mask", kFullscreenVS, VersionedText("", kInputReadGLSL, kMaskFS)},
                            {&maskBlurProgram, "mask blur", kFullscreenVS, kMaskBlurFS},
                            {&fieldHistoryProgram, "mask history", kFullscreenVS, kFieldHistoryFS}}};

    void StartPrograms(ProgramBatch& batch) { programs.Start(batch); }
    bool Whole(const PixelSize& size) const { return targets.Whole(size); }
    bool Make(const PixelSize& size);
    void Release();
    // The field size; 0 while the targets are not made.
    int fieldWidth() const { return targets.Size().width; }
    int fieldHeight() const { return targets.Size().height; }
    PingPong<ffglex::RenderTarget> FieldHistory() { return {fieldHistoryTargets, fieldHistoryIndex, &fieldHistoryWarmup}; }
};

// Input → the mask (maskTarget), returned.
GLuint DrawMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);
// The mask → maskScratch → the blurred mask (maskTarget again, which `mask`
// must be), one axis each; returned.
GLuint BlurMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint mask);
// The blurred mask and the last field → the mask field, returned.
GLuint SmoothMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint blurred);

}  // namespace pipeline
