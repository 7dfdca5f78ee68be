// Effect memory: the echo ring of past input frames, the reduced pre-pass
// and the iterated state. An effect switches each on in its constructor;
// a stage left off compiles and makes nothing.
#pragma once

#include <GL/glew.h>

#include <string>

#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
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

struct PreStage {
    bool preEnabled = false;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;  // width 0: derived from the output
    std::string preSource;                      // the assembled fragment text
    ffglex::ShaderProgram preProgram;
    ffglex::RenderTarget preTarget;
    int preWidth = 0, preHeight = 0;  // 0 while preTarget is not made

    bool Whole(const PixelSize& size) const;
    bool Make(const PixelSize& size);
    void Release();
    SizedTexture Output() const { return {preWidth > 0 ? preTarget.texture() : 0u, preWidth, preHeight}; }
};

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

    bool Whole(const PixelSize& size) const;
    bool Make(const PixelSize& size);
    void Release();
    PingPong<ffglex::RenderTarget> StateMemory() { return {stateTargets, stateIndex}; }
    SizedTexture Output() const {
        return {stateWidth > 0 ? stateTargets[stateIndex].texture() : 0u, stateWidth, stateHeight};
    }
};

// Input → the echo ring, when a capture is due; returns the ring as the
// programs read it.
EchoFrames CaptureEcho(EchoStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);

}  // namespace pipeline
