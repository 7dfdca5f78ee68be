// The echo ring: past input frames the main program reads, captured every
// Delay seconds. An effect switches it on in its constructor
// (EnableHistory); left off, it compiles and makes nothing.
#pragma once

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/ProgramBatch.h"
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
    int echoWidth = 0, echoHeight = 0;       // 0 while the ring is not made
    double echoLastCapture = -1.0;           // host time; negative: none yet
    double echoCaptureTime[4] = {0.0, 0.0, 0.0, 0.0};

    void StartPrograms(ProgramBatch& batch);
    bool Whole(const PixelSize& size) const;
    bool Make(const PixelSize& size);
    void Release();
};

// Input → the echo ring, when a capture is due; returns the ring as the
// programs read it.
EchoFrames CaptureEcho(EchoStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
