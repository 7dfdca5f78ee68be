// The field-size targets and the mask field: mask, two blurs, and the field
// history that smooths it over time.
#include <GL/glew.h>

#include "diagnostics/PassTiming.h"
#include "framework/FXBase.h"
#include "pipeline/PassScope.h"

using pipeline::Contents;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;

namespace {

// The field targets a pass reads before writing (the motion and physics
// state) start cleared; the mask targets are written first every frame.
bool RecreateField(ffglex::RenderTarget& target, int width, int height, Contents contents) {
    // Half-float texels serve every field made here; physDiffTarget alone is made as RGBA32F.
    return pipeline::RecreateTarget(target, width, height, GL_RGBA16F, contents);
}

}  // namespace

// Returns at once when the size is unchanged and every target in use exists. Otherwise it remakes
// them all, which discards the mask history, motion and physics state, so the warm-up counts start
// again. False means an allocation failed and the field passes cannot be drawn.
bool FXBase::EnsureFieldTargets(int width, int height) {
    // Any missing target re-runs the whole allocation, so no pass ever finds
    // one of its targets absent after a partial failure.
    const bool complete = maskTarget.Exists() && maskScratch.Exists() && fieldHistoryTargets[0].Exists() &&
                          fieldHistoryTargets[1].Exists() && physTargets[0].Exists() && physTargets[1].Exists() &&
                          physVelTargets[0].Exists() && physVelTargets[1].Exists() && physDiffTarget.Exists() &&
                          physStepFramebuffers[0].Exists() && physStepFramebuffers[1].Exists() &&
                          (!motionEnabled || (motionTargets[0].Exists() && motionTargets[1].Exists())) &&
                          (!genericInertia || inertiaTarget.Exists());
    if (width == fieldWidth && height == fieldHeight && complete) return true;

    for (ffglex::RenderTarget* target : {&maskTarget, &maskScratch, &fieldHistoryTargets[0], &fieldHistoryTargets[1]})
        if (!RecreateField(*target, width, height, Contents::kWrittenFirst)) return false;
    fieldWidth = width;
    fieldHeight = height;
    // The new pair holds no earlier mask field to smooth with, so its warm-up restarts.
    fieldHistoryWarmup = 2;

    if (motionEnabled) {
        for (ffglex::RenderTarget& target : motionTargets)
            if (!RecreateField(target, width, height, Contents::kCleared)) return false;
        motionWarmup = 2;
    }
    for (int i = 0; i < 2; ++i) {
        if (!RecreateField(physTargets[i], width, height, Contents::kCleared) ||
            !RecreateField(physVelTargets[i], width, height, Contents::kCleared))
            return false;
        // The framebuffer is built from both targets of this index, so it has to be remade after
        // them.
        if (!physStepFramebuffers[i].Create(physVelTargets[i], physTargets[i])) return false;
        // There is one inertia target, not a pair, so only the first turn makes it.
        if (i == 0 && genericInertia && !RecreateField(inertiaTarget, width, height, Contents::kWrittenFirst))
            return false;
    }
    if (!pipeline::RecreateTarget(physDiffTarget, width, height, GL_RGBA32F, Contents::kWrittenFirst)) return false;
    physWarmup = 2;
    // A negative time stands for no previous frame, since the state that frame left is gone.
    lastFrameTime = -1.0;
    return true;
}

// Needs the targets from EnsureFieldTargets. The mask goes from maskTarget through maskScratch and
// back, then into the history pair; the texture returned is the smoothed history, not maskTarget.
GLuint FXBase::DrawMaskField(const FrameValues& frame) {
    {
        // The block ends this pass and its texture bindings before the blur binds maskTarget for
        // reading.
        OffscreenPass pass(maskTarget, maskProgram);
        PassTextures textures(maskProgram, {{"inputTexture", frame.input.Handle}});
        maskProgram.Set("maxUV", frame.maxU, frame.maxV);
        maskProgram.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        maskProgram.Set("maskMode", frame.maskMode);
        maskProgram.Set("lumaKey", frame.lumaKey);
        quad.Draw();
    }
    struct BlurAxis {
        const ffglex::RenderTarget& source;
        ffglex::RenderTarget& target;
        float dirX, dirY, passIndex;
    };
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kBlurs);
    // The blur is split by axis: pass 0 steps one texel in x from maskTarget to maskScratch, pass
    // 1 one texel in y back again. The order matters, as the second pass reads what the first
    // wrote. The scratch target is needed because a pass cannot sample the texture it draws into.
    const BlurAxis axes[2] = {{maskTarget, maskScratch, frame.fieldTexelX, 0.0f, 0.0f},
                              {maskScratch, maskTarget, 0.0f, frame.fieldTexelY, 1.0f}};
    for (const BlurAxis& axis : axes) {
        OffscreenPass pass(axis.target, maskBlurProgram);
        PassTextures textures(maskBlurProgram, {{"src", axis.source.texture()}});
        maskBlurProgram.Set("dir", axis.dirX, axis.dirY);
        maskBlurProgram.Set("passIndex", axis.passIndex);
        quad.Draw();
    }
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kFieldHistory);
    const pipeline::PingPong<ffglex::RenderTarget> history = FieldHistory();
    {
        // Drawn into the scratch side because the newest side is being read as the previous field.
        OffscreenPass pass(history.scratch(), fieldHistoryProgram);
        PassTextures textures(fieldHistoryProgram,
                              {{"curTex", maskTarget.texture()}, {"prevTex", history.newest().texture()}});
        // StepClock derives amin as 1 minus the share to keep, so 1 stands for keeping nothing. An
        // edgeSmooth of 0.001 or less sends exactly that; 0.2 sends the frame's own amin.
        fieldHistoryProgram.Set("amin", frame.edgeSmooth > 0.001f ? frame.amin : 1.0f);
        fieldHistoryProgram.Set("warm", history.warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    // Makes the target just drawn the newest one. It must follow the draw and precede the return,
    // or the caller would get the previous frame's field.
    history.publish();
    return history.newest().texture();
}
