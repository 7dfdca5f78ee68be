// The pre-pass, drawn from the effect's own text.
#include "pipeline/PreStage.h"

#include <GL/glew.h>

#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"
#include "sdk/FragmentHeader.h"

namespace pipeline {

void PreStage::StartPrograms(ProgramBatch& batch, const std::string& effectVertex, const ffglqs::ParamVector& params) {
    if (preEnabled) programs.SetTexts(preProgram, effectVertex, ffglqs::BuildFragmentProgram(params, preSource));
    programs.Start(batch);
}

bool PreStage::Make(const PixelSize& size) {
    // A fixed size is for per-cell data, which needs full float precision.
    targets.SetFormat(0, preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F);
    return targets.Make(size);
}

void PreStage::Release() {
    programs.Release();
    targets.Release();
}

SizedTexture DrawPrePass(PreStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                         const FieldTextures& fields) {
    const PixelSize size =
        PreSize(frame.scaled, stage.preScale, stage.prePixelBudget, stage.preFixedWidth, stage.preFixedHeight);
    if (!stage.Whole(size)) stage.Make(size);
    ffglex::ShaderProgram& program = stage.preProgram;
    if (stage.preWidth() > 0 && program.IsReady()) {
        OffscreenPass pass(stage.preTarget, program);
        // The pre-pass is a reduced copy of the scaled output, so it is told
        // that size.
        SendEffectUniforms(program, frame, float(frame.scaled.width), float(frame.scaled.height));
        EffectInputs inputs(program, frame, fields);
        program.Set("beatClock", frame.bars);
        program.Set("preTexel", 1.0f / float(stage.preWidth()), 1.0f / float(stage.preHeight()));
        quad.Draw();
    }
    return stage.Output();
}

}  // namespace pipeline
