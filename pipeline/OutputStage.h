// Output: the pooled reduced-resolution target the main pass draws into when
// the render scale is below full, and the blit that stretches it to the host.
#pragma once

#include "pipeline/FrameValues.h"
#include "pipeline/TargetPool.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct OutputStage {
    ffglex::ShaderProgram blitProgram;  // compiled on the first reduced frame
    bool blitFailed = false;            // not tried again until Release
    PoolHandle scaledTarget = nullptr;
    int scaledWidth = 0, scaledHeight = 0;  // of scaledTarget while in use

    void Release();
};

// Where the main pass draws: an off-screen target (the debris picture or the
// reduced one) or, with none, the host's framebuffer.
struct MainTarget {
    const ffglex::RenderTarget* offscreen = nullptr;  // null: the host's framebuffer
    bool blit = false;                                // a reduced picture to stretch to the host
};

// `debrisPicture` is the debris stage's target when debris runs this frame.
MainTarget ChooseMainTarget(OutputStage& stage, const FrameValues& frame, const ffglex::RenderTarget* debrisPicture);
// A reduced picture → the host's framebuffer.
void BlitScaled(OutputStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                const ffglex::RenderTarget& scaled);

}  // namespace pipeline
