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
#include "pipeline/ProgramBatch.h"
#include "pipeline/shaders/Texts.h"

using pipeline::FrameValues;
using pipeline::UnitTexture;
namespace units = pipeline::units;

namespace pipeline {

void OutputStage::Release() {
    blitProgram.Release();
    blitFailed = false;
    ReleasePooledTarget(scaledTarget);
    scaledWidth = scaledHeight = 0;
}

MainTarget ChooseMainTarget(OutputStage& stage, const FrameValues& frame, const ffglex::RenderTarget* debrisPicture) {
    // Debris composites the picture to the host itself: no blit.
    if (debrisPicture) return {debrisPicture, false};
    if (frame.renderScale >= 0.999f) return {};
    if (CompileOnFirstNeed(stage.blitProgram, stage.blitFailed, kFullscreenVS, kBlitFS, "blit") &&
        AcquirePooledTarget(stage.scaledTarget, frame.scaled.width, frame.scaled.height)) {
        stage.scaledWidth = frame.scaled.width;
        stage.scaledHeight = frame.scaled.height;
        return {&stage.scaledTarget->target, true};
    }
    stage.scaledWidth = stage.scaledHeight = 0;
    return {};
}

void BlitScaled(OutputStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                const ffglex::RenderTarget& scaled) {
    BindHostTarget(frame);
    ffglex::ScopedShaderBinding program(stage.blitProgram.GetGLID());
    PassTextures textures(stage.blitProgram, {{"src", frame.Linear(scaled.texture())}});
    quad.Draw();
}

}  // namespace pipeline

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
        if (frame.inertiaPre) inertia.emplace(units::kInertia, frame.Linear(memory.inertia));
        shader.Set("fxInertiaPre", frame.inertiaPre ? 1.0f : 0.0f);
    }
    if (memory.reveal) reveal.emplace(units::kReveal, frame.Linear(memory.reveal));
    if (memory.echo.count > 0) {
        for (int i = 0; i < 4; ++i) echoes[i].emplace(units::kEcho0 + GLuint(i), frame.Linear(memory.echo.textures[i]));
        const float* ages = memory.echo.ages;
        shader.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
        shader.Set("echoCount", memory.echo.count);
    }
    if (memory.state.texture) {
        state.emplace(units::kState, frame.Linear(memory.state.texture));
        shader.Set("stateTexel", 1.0f / float(memory.state.width), 1.0f / float(memory.state.height));
        shader.Set("stateDt", memory.stateDt);
    }
    if (memory.pre.texture) {
        pre.emplace(units::kPre, frame.Linear(memory.pre.texture));
        shader.Set("preTexel", 1.0f / float(memory.pre.width), 1.0f / float(memory.pre.height));
    }

    if (brandEnabled) BrandBeforeDraw(shader.GetGLID());
    BeforeMainDraw();
    quad.Draw();
    AfterMainDraw();
    if (brandEnabled) BrandAfterDraw();
}
