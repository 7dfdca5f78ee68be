// Output: the effect's main pass and where it draws. The stage holds the
// pooled targets the main pass draws into when it does not draw straight to
// the host: the reduced-resolution picture, stretched to the host by the
// blit, and the picture debris draws its pieces over.
#pragma once

#include "pipeline/FrameHooks.h"
#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/TargetPool.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct OutputStage {
    ffglex::ShaderProgram blitProgram;  // compiled on the first reduced frame
    PoolHandle scaledTarget = nullptr;
    PoolHandle effectTarget = nullptr;  // the main pass's picture while debris is active
    StagePrograms programs{{{&blitProgram, "blit", kFullscreenVS, kBlitFS, WhenMade::kOnFirstNeed}}};

    // Holds `target` at `size` until Release: the entry it holds when that
    // is the size, else one of the pool's; false when the pool cannot give it.
    bool Make(PoolHandle& target, const PixelSize& size);
    void Release();
};

// Where the main pass draws: an off-screen target (the debris picture or the
// reduced one) or, with none, the host's framebuffer.
struct MainTarget {
    const ffglex::RenderTarget* offscreen = nullptr;  // null: the host's framebuffer
    bool blit = false;                                // a reduced picture to stretch to the host
    bool debris = false;                              // the picture debris draws its pieces over
};

// Debris draws over its own picture when `debrisReady`; otherwise a picture
// below full scale is drawn reduced and blitted, and a full one straight to
// the host.
MainTarget ChooseMainTarget(OutputStage& stage, const FrameValues& frame, bool debrisReady);
// Fields and memory → the effect's picture in `target`, drawn with the
// effect's main program; the hooks run around the draw. `beatClock` is the
// bar count with this frame's wrap counted.
void DrawMainPass(ffglex::ShaderProgram& mainProgram, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                  const FieldTextures& fields, const MemoryTextures& memory, const MainTarget& target,
                  float beatClock, FrameHooks& hooks);
// A reduced picture → the host's framebuffer.
void BlitScaled(OutputStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                const ffglex::RenderTarget& scaled);

}  // namespace pipeline
