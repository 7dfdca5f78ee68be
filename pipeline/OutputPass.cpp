// The effect's main pass: where it draws (host framebuffer, the pooled
// reduced-resolution target or the debris effect target), everything bound
// for it, and the blit that stretches a reduced picture to the host.
#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

using pipeline::FrameValues;
using pipeline::UnitTexture;
namespace units = pipeline::units;

FXBase::MainTarget FXBase::ChooseMainTarget(const FrameValues& frame, bool debrisActive) {
    // Debris composites the picture to the host itself: no blit.
    if (debrisActive && debris.effectTarget) return {&debris.effectTarget->target, false};
    if (frame.renderScale >= 0.999f) return {};
    if (!blitProgram.IsReady() && !blitFailed && !blitProgram.Compile(kFullscreenVS, kBlitFS, "blit"))
        blitFailed = true;
    if (blitProgram.IsReady() &&
        pipeline::AcquirePooledTarget(scaledTarget, frame.scaled.width, frame.scaled.height)) {
        scaledWidth = frame.scaled.width;
        scaledHeight = frame.scaled.height;
        return {&scaledTarget->target, true};
    }
    scaledWidth = scaledHeight = 0;
    return {};
}

void FXBase::DrawMainPass(const FrameValues& frame, const pipeline::FieldTextures& fields,
                          const pipeline::MemoryTextures& memory, const ffglex::RenderTarget* offscreen) {
    if (offscreen) {
        // Pooled targets are shared: whatever another holder drew is stale.
        pipeline::ClearTarget(*offscreen);
        pipeline::BindTarget(offscreen->framebuffer(), offscreen->width(), offscreen->height());
    } else {
        pipeline::BindHostTarget(frame);
    }
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    // Drawn off screen, the picture is the scaled size; on the host's
    // framebuffer it is the viewport the host last gave.
    if (offscreen)
        SendDefaultUniforms(shader, float(frame.scaled.width), float(frame.scaled.height));
    else
        SendDefaultUniforms(shader, float(viewport().width), float(viewport().height));
    SendParams(shader);
    pipeline::EffectInputs inputs(shader, frame, fields);
    shader.Set("beatClock", barClock.Advance(barPhase()));

    std::optional<UnitTexture> reveal, inertia, echoes[4], state, pre;
    if (genericInertia) {
        if (frame.inertiaPre) inertia.emplace(units::kInertia, memory.inertia);
        shader.Set("fxInertiaPre", frame.inertiaPre ? 1.0f : 0.0f);
    }
    if (memory.reveal) reveal.emplace(units::kReveal, memory.reveal);
    if (echoCount > 0 && echoWidth > 0) {
        float ages[4];
        for (int i = 0; i < 4; ++i) {
            const int slot = pipeline::EchoSlot(echoCursor, echoCount, i);
            echoes[i].emplace(units::kEcho0 + GLuint(i), echoTargets[slot].texture());
            ages[i] = float(std::max(0.0, frame.hostTime - echoCaptureTime[slot]));
        }
        shader.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
        shader.Set("echoCount", echoCount);
    }
    if (memory.state) {
        state.emplace(units::kState, memory.state);
        shader.Set("stateTexel", 1.0f / float(stateWidth), 1.0f / float(stateHeight));
        shader.Set("stateDt", stateDeltaTime);
    }
    if (memory.pre) {
        pre.emplace(units::kPre, memory.pre);
        shader.Set("preTexel", 1.0f / float(preWidth), 1.0f / float(preHeight));
    }

    if (brandEnabled) BrandBeforeDraw(shader.GetGLID());
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if (brandEnabled) BrandAfterDraw();
}

void FXBase::BlitScaled(const FrameValues& frame, const ffglex::RenderTarget& scaled) {
    pipeline::BindHostTarget(frame);
    ffglex::ScopedShaderBinding program(blitProgram.GetGLID());
    pipeline::PassTextures textures(blitProgram, {{"src", scaled.texture()}});
    quad.Draw();
}
