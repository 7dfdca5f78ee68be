// The mask field: mask, two blurs, and the field history that smooths it
// over time.
#include <GL/glew.h>

#include <cassert>

#include "pipeline/MaskStage.h"
#include "pipeline/PassScope.h"

namespace pipeline {

// The warm-up restarts only when the targets were really remade, as the new pair holds no earlier
// field for SmoothMask to blend with. After a failure the counter is left as it was.
bool MaskStage::Make(const PixelSize& size) {
    if (!targets.Make(size)) return false;
    fieldHistoryWarmup = 2;
    return true;
}

void MaskStage::Release() {
    programs.Release();
    targets.Release();
}

GLuint DrawMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    ffglex::ShaderProgram& program = stage.maskProgram;
    OffscreenPass pass(stage.maskTarget, program);
    PassTextures textures(program, {{"inputTexture", frame.Input()}});
    program.Set("maxUV", frame.maxU, frame.maxV);
    program.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    program.Set("maskMode", frame.maskMode);
    program.Set("lumaKey", frame.lumaKey);
    quad.Draw();
    return stage.maskTarget.texture();
}

GLuint BlurMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint mask) {
    // The second axis writes where the first read: the mask's own target.
    assert(mask == stage.maskTarget.texture());
    struct BlurAxis {
        GLuint source;
        ffglex::RenderTarget& target;
        float dirX, dirY, passIndex;
    };
    // Each pass reads one texture and writes the other, since sampling a texture while drawing
    // into it is undefined in OpenGL. The first steps along x by (fieldTexelX, 0), the second
    // along y by (0, fieldTexelY); a fieldTexelY of 1/16 gives (0, 0.0625). The unblurred mask is
    // gone afterwards.
    const BlurAxis axes[2] = {{mask, stage.maskScratch, frame.fieldTexelX, 0.0f, 0.0f},
                              {stage.maskScratch.texture(), stage.maskTarget, 0.0f, frame.fieldTexelY, 1.0f}};
    ffglex::ShaderProgram& program = stage.maskBlurProgram;
    for (const BlurAxis& axis : axes) {
        OffscreenPass pass(axis.target, program);
        PassTextures textures(program, {{"src", frame.Linear(axis.source)}});
        program.Set("dir", axis.dirX, axis.dirY);
        program.Set("passIndex", axis.passIndex);
        quad.Draw();
    }
    return stage.maskTarget.texture();
}

GLuint SmoothMask(MaskStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame, GLuint blurred) {
    const PingPong<ffglex::RenderTarget> history = stage.FieldHistory();
    ffglex::ShaderProgram& program = stage.fieldHistoryProgram;
    {
        OffscreenPass pass(history.scratch(), program);
        PassTextures textures(program, {{"curTex", frame.Linear(blurred)},
                                                 {"prevTex", frame.Linear(history.newest().texture())}});
        // amin is 1 − edgeKeep, so 1 keeps nothing of the last field, while an edgeKeep of 0.8
        // would give 0.2. With smoothing off the pass still runs and publishes, so the pair stays
        // current for when smoothing returns.
        program.Set("amin", frame.edgeSmooth > 0.001f ? frame.amin : 1.0f);
        program.Set("warm", history.warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    history.publish();
    return history.newest().texture();
}

}  // namespace pipeline
