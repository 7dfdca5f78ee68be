// The mask field: mask, two blurs, and the field history that smooths it
// over time.
#include <GL/glew.h>

#include "pipeline/MaskStage.h"
#include "pipeline/PassScope.h"

namespace pipeline {

bool MaskStage::Make(const PixelSize& size) {
    if (!targets.Make(size)) return false;
    fieldHistoryWarmup = 2;
    return true;
}

void MaskStage::Release() {
    programs.Release();
    targets.Release();
}

void DrawMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    ffglex::ShaderProgram& program = stage.maskProgram;
    OffscreenPass pass(stage.maskTarget, program);
    PassTextures textures(program, {{"inputTexture", frame.Input()}});
    program.Set("maxUV", frame.maxU, frame.maxV);
    program.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    program.Set("maskMode", frame.maskMode);
    program.Set("lumaKey", frame.lumaKey);
    quad.Draw();
}

void BlurMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    struct BlurAxis {
        const ffglex::RenderTarget& source;
        ffglex::RenderTarget& target;
        float dirX, dirY, passIndex;
    };
    const BlurAxis axes[2] = {{stage.maskTarget, stage.maskScratch, frame.fieldTexelX, 0.0f, 0.0f},
                              {stage.maskScratch, stage.maskTarget, 0.0f, frame.fieldTexelY, 1.0f}};
    ffglex::ShaderProgram& program = stage.maskBlurProgram;
    for (const BlurAxis& axis : axes) {
        OffscreenPass pass(axis.target, program);
        PassTextures textures(program, {{"src", frame.Linear(axis.source.texture())}});
        program.Set("dir", axis.dirX, axis.dirY);
        program.Set("passIndex", axis.passIndex);
        quad.Draw();
    }
}

GLuint SmoothMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const PingPong<ffglex::RenderTarget> history = stage.FieldHistory();
    ffglex::ShaderProgram& program = stage.fieldHistoryProgram;
    {
        OffscreenPass pass(history.scratch(), program);
        PassTextures textures(program, {{"curTex", frame.Linear(stage.maskTarget.texture())},
                                                 {"prevTex", frame.Linear(history.newest().texture())}});
        program.Set("amin", frame.edgeSmooth > 0.001f ? frame.amin : 1.0f);
        program.Set("warm", history.warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    history.publish();
    return history.newest().texture();
}

}  // namespace pipeline
