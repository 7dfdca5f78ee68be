// The pre-pass: the effect's fxPre drawn once a frame into a reduced target
// the main program reads. An effect switches it on in its constructor
// (EnablePre); left off, it compiles and makes nothing.
#pragma once

#include <string>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "sdk/Params.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

struct PreStage {
    bool preEnabled = false;
    float preScale = 0.5f;
    double prePixelBudget = 1036800.0;
    int preFixedWidth = 0, preFixedHeight = 0;  // width 0: derived from the output
    std::string preSource;                      // the assembled fragment text
    ffglex::ShaderProgram preProgram;
    ffglex::RenderTarget preTarget;
    // Written before the main pass reads it; of a fixed size, in full float
    // precision (Make).
    StageTargets targets{{&preTarget, GL_RGBA16F, Contents::kWrittenFirst}};
    // Its texts come with Init.
    StagePrograms programs{{{&preProgram, "effect pre-pass", "", "", WhenMade::kAtInit, [this] { return preEnabled; }}}};

    // The program runs with the effect's vertex text, its fragment text
    // headed by a uniform for each of `params`, as the main program's.
    void StartPrograms(ProgramBatch& batch, const std::string& effectVertex, const ffglqs::ParamVector& params);
    bool Whole(const PixelSize& size) const { return targets.Whole(size); }
    bool Make(const PixelSize& size);
    void Release();
    // The target's size; 0 while it is not made.
    int preWidth() const { return targets.Size().width; }
    int preHeight() const { return targets.Size().height; }
    SizedTexture Output() const { return {preWidth() > 0 ? preTarget.texture() : 0u, preWidth(), preHeight()}; }
};

// Fields → the pre-pass target, returned (texture 0 when there is none).
SizedTexture DrawPrePass(PreStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                         const FieldTextures& fields);

}  // namespace pipeline
