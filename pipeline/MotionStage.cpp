// The motion field at field resolution.
#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/MotionStage.h"
#include "pipeline/PassScope.h"

namespace pipeline {

bool MotionStage::Make(const PixelSize& size) {
    // An effect without motion counts as made with no targets, so the caller does not take it for
    // a failure.
    if (!motionEnabled) return true;
    if (!targets.Make(size, TargetsUsed())) return false;
    motionWarmup = 2;
    return true;
}

void MotionStage::Release() {
    programs.Release();
    targets.Release();
}

GLuint DrawMotionField(MotionStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const float sens = frame.motionSens.Or(0.5f);
    // The reveal reads the same parameter but falls back to 0.92, so without it the two trails
    // fade differently.
    const float decay = DecayPerFrame(frame.motionDecay.Or(0.9f), frame.previousDt);
    const PingPong<ffglex::RenderTarget> motion = stage.MotionField();
    ffglex::ShaderProgram& program = stage.motionProgram;
    {
        OffscreenPass pass(motion.scratch(), program);
        PassTextures textures(program, {{"inputTexture", frame.Input()},
                                        {"prevTex", frame.Linear(motion.newest().texture())}});
        program.Set("maxUV", frame.maxU, frame.maxV);
        program.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        program.Set("sens", sens);
        program.Set("decay", decay);
        program.Set("warm", motion.warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    // Only now does the scratch become the newest field: until the pass has ended, newest() must
    // still name the texture read as prevTex. The return below therefore hands out what was just
    // drawn.
    motion.publish();
    return motion.newest().texture();
}

}  // namespace pipeline
