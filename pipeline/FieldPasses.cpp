// The field-size targets and the mask field: mask, two blurs, and the field
// history that smooths it over time.
#include <GL/glew.h>

#include "diagnostics/PassTiming.h"
#include "framework/FXBase.h"
#include "pipeline/PassScope.h"

using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

namespace {

bool Recreate(ffglex::RenderTarget& target, int width, int height) {
    target.Release();
    return target.Create(width, height, GL_RGBA16F);
}

bool RecreateCleared(ffglex::RenderTarget& target, int width, int height) {
    if (!Recreate(target, width, height)) return false;
    pipeline::ClearTarget(target);
    return true;
}

}  // namespace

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

    if (!Recreate(maskTarget, width, height) || !Recreate(maskScratch, width, height)) return false;
    if (!Recreate(fieldHistoryTargets[0], width, height) || !Recreate(fieldHistoryTargets[1], width, height))
        return false;
    fieldWidth = width;
    fieldHeight = height;
    fieldHistoryWarmup = 2;

    if (motionEnabled) {
        if (!RecreateCleared(motionTargets[0], width, height) || !RecreateCleared(motionTargets[1], width, height))
            return false;
        motionWarmup = 2;
    }
    for (int i = 0; i < 2; ++i) {
        if (!RecreateCleared(physTargets[i], width, height) || !RecreateCleared(physVelTargets[i], width, height))
            return false;
        if (!physStepFramebuffers[i].Create(physVelTargets[i], physTargets[i])) return false;
        if (i == 0 && genericInertia && !Recreate(inertiaTarget, width, height)) return false;
    }
    // Written before it is read in every frame.
    physDiffTarget.Release();
    if (!physDiffTarget.Create(width, height, GL_RGBA32F)) return false;
    physWarmup = 2;
    lastFrameTime = -1.0;
    return true;
}

void FXBase::DrawMaskField(const FrameValues& frame) {
    {
        OffscreenPass pass(maskTarget, maskProgram);
        UnitTexture input(0, frame.input.Handle);
        maskProgram.Set("inputTexture", 0);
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
    const BlurAxis axes[2] = {{maskTarget, maskScratch, frame.fieldTexelX, 0.0f, 0.0f},
                              {maskScratch, maskTarget, 0.0f, frame.fieldTexelY, 1.0f}};
    for (const BlurAxis& axis : axes) {
        OffscreenPass pass(axis.target, maskBlurProgram);
        UnitTexture source(0, axis.source.texture());
        maskBlurProgram.Set("src", 0);
        maskBlurProgram.Set("dir", axis.dirX, axis.dirY);
        maskBlurProgram.Set("passIndex", axis.passIndex);
        quad.Draw();
    }
    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kFieldHistory);
    {
        const int newest = fieldHistoryIndex;
        OffscreenPass pass(fieldHistoryTargets[newest ^ 1], fieldHistoryProgram);
        UnitTexture current(0, maskTarget.texture());
        UnitTexture previous(1, fieldHistoryTargets[newest].texture());
        fieldHistoryProgram.Set("curTex", 0);
        fieldHistoryProgram.Set("prevTex", 1);
        fieldHistoryProgram.Set("amin", frame.edgeSmooth > 0.001f ? frame.amin : 1.0f);
        fieldHistoryProgram.Set("warm", fieldHistoryWarmup < 1 ? 1.0f : 0.0f);
        quad.Draw();
    }
    pipeline::PublishPingPong(fieldHistoryIndex, fieldHistoryWarmup);
}
