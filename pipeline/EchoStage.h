// The echo ring: past input frames the main program reads, captured every
// Delay seconds. An effect switches it on in its constructor
// (EnableHistory); left off, it compiles and makes nothing.
#pragma once

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct EchoStage {
    int echoCount = 0;  // frames kept, 0 to 4; 0 leaves the stage off
    float echoScale = 0.5f;
    float echoDelay = 0.1f;  // seconds between captures when the effect has no Delay
    ffglex::ShaderProgram echoCopyProgram;
    ffglex::RenderTarget echoTargets[4];
    int echoCursor = 0;                      // slot the next single capture writes
    double echoLastCapture = -1.0;           // host time; negative: none yet
    double echoCaptureTime[4] = {0.0, 0.0, 0.0, 0.0};
    // Every slot in use is captured before the main pass reads it; the ring
    // uses the first echoCount.
    StageTargets targets{{&echoTargets[0], GL_RGBA8, Contents::kWrittenFirst},
                         {&echoTargets[1], GL_RGBA8, Contents::kWrittenFirst},
                         {&echoTargets[2], GL_RGBA8, Contents::kWrittenFirst},
                         {&echoTargets[3], GL_RGBA8, Contents::kWrittenFirst}};
    StagePrograms programs{{{&echoCopyProgram, "echo copy", kFullscreenVS,
                             VersionedText("", kInputReadGLSL, kCopyInputFS), WhenMade::kAtInit,
                             [this] { return echoCount > 0; }}}};

    void StartPrograms(ProgramBatch& batch) { programs.Start(batch); }
    bool Whole(const PixelSize& size) const { return targets.Whole(size, size_t(echoCount)); }
    bool Make(const PixelSize& size) { return targets.Make(size, size_t(echoCount)); }
    void Release();
    // The ring's size; 0 while it is not made.
    int echoWidth() const { return targets.Size().width; }
    int echoHeight() const { return targets.Size().height; }
};

// Input → the echo ring, when a capture is due; returns the ring as the
// programs read it.
EchoFrames CaptureEcho(EchoStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
