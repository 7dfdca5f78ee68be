// The effect's main pass: where it draws (host framebuffer, the pooled
// reduced-resolution target or the debris effect target), everything bound
// for it, and the blit that stretches a reduced picture to the host.
#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

using pipeline::FrameValues;
using pipeline::UnitTexture;

const ffglex::RenderTarget* FXBase::ChooseMainTarget(const FrameValues& frame, bool debrisActive) {
    if (debrisActive && debris.effectTarget) return &debris.effectTarget->target;
    if (frame.renderScale >= 0.999f) return nullptr;
    if (!blitProgram.IsReady() && !blitFailed && !blitProgram.Compile(kFullscreenVS, kBlitFS)) blitFailed = true;
    if (blitProgram.IsReady() &&
        pipeline::AcquirePooledTarget(scaledTarget, frame.scaled.width, frame.scaled.height)) {
        scaledWidth = frame.scaled.width;
        scaledHeight = frame.scaled.height;
        return &scaledTarget->target;
    }
    scaledWidth = scaledHeight = 0;
    return nullptr;
}

void FXBase::DrawMainPass(const FrameValues& frame, const ffglex::RenderTarget* offscreen) {
    std::optional<ffglex::ScopedFBOBinding> offscreenBinding;
    if (offscreen) {
        // Pooled targets are shared: whatever another holder drew is stale.
        pipeline::ClearTarget(*offscreen);
        offscreenBinding.emplace(offscreen->framebuffer());
        glViewport(0, 0, offscreen->width(), offscreen->height());
    }
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    UnitTexture input(0, frame.input.Handle);
    shader.Set("inputTexture", 0);
    shader.Set("maxUV", frame.maxU, frame.maxV);
    shader.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    if (offscreen) shader.Set("resolution", float(frame.scaled.width), float(frame.scaled.height));
    UnitTexture maskField(1, MaskField().texture());
    shader.Set("maskField", 1);
    shader.Set("beatClock", barClock.Advance(barPhase()));

    // Samplers always name their own units: an unbound unit reads as zero,
    // where a default sampler would read the input on unit 0.
    shader.Set("motionField", 3);
    shader.Set("physField", 5);
    shader.Set("revealField", 6);
    shader.Set("inertiaField", 15);
    std::optional<UnitTexture> motion, physics, reveal, inertia;
    if (motionEnabled) motion.emplace(3, motionTargets[motionIndex].texture());
    physics.emplace(5, physTargets[physIndex].texture());
    if (genericInertia) {
        if (frame.inertiaPre) inertia.emplace(15, inertiaTarget.texture());
        shader.Set("fxInertiaPre", frame.inertiaPre ? 1.0f : 0.0f);
    }
    if (motionReveal && revealTargets[revealIndex].Exists()) reveal.emplace(6, revealTargets[revealIndex].texture());

    std::optional<UnitTexture> echoes[4], state, pre;
    if (echoCount > 0 && echoWidth > 0) {
        float ages[4];
        for (int i = 0; i < 4; ++i) {
            const int slot = pipeline::EchoSlot(echoCursor, echoCount, i);
            echoes[i].emplace(9 + i, echoTargets[slot].texture());
            ages[i] = float(std::max(0.0, frame.hostTime - echoCaptureTime[slot]));
            const char* names[4] = {"echoTex0", "echoTex1", "echoTex2", "echoTex3"};
            shader.Set(names[i], 9 + i);
        }
        shader.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
        shader.Set("echoCount", echoCount);
    }
    if (stateEnabled && stateWidth > 0) {
        state.emplace(8, stateTargets[stateIndex].texture());
        shader.Set("stateTex", 8);
        shader.Set("stateTexel", 1.0f / float(stateWidth), 1.0f / float(stateHeight));
        shader.Set("stateDt", stateDeltaTime);
    }
    if (preEnabled && preWidth > 0) {
        pre.emplace(4, preTarget.texture());
        shader.Set("preTex", 4);
        shader.Set("preTexel", 1.0f / float(preWidth), 1.0f / float(preHeight));
    }

    if (brandEnabled) BrandBeforeDraw(shader.GetGLID());
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if (brandEnabled) BrandAfterDraw();
}

void FXBase::BlitScaled(const FrameValues& frame) {
    pipeline::SetViewport(frame.host);
    ffglex::ScopedShaderBinding program(blitProgram.GetGLID());
    UnitTexture source(0, pipeline::PooledTexture(scaledTarget));
    blitProgram.Set("src", 0);
    quad.Draw();
}
