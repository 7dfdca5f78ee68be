// The effect's main pass: where it draws (host framebuffer, the pooled
// reduced-resolution target or the debris picture), everything bound for it,
// and the blit that stretches a reduced picture to the host.
#include "pipeline/OutputStage.h"

#include <GL/glew.h>

#include <optional>

#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"

namespace pipeline {
namespace {

// The memory the main program reads besides the fields, each on its unit
// and with its uniforms, for the length of the pass; what is absent is left
// unbound and unsent.
class MainMemory {
public:
    MainMemory(ffglex::ShaderProgram& program, const FrameValues& frame, const MemoryTextures& memory) {
        if (frame.genericInertia) {
            if (frame.inertiaPre) inertia_.emplace(units::kInertia, frame.Linear(memory.inertia));
            program.Set("fxInertiaPre", frame.inertiaPre ? 1.0f : 0.0f);
        }
        if (memory.reveal) reveal_.emplace(units::kReveal, frame.Linear(memory.reveal));
        if (memory.echo.count > 0) {
            for (int i = 0; i < 4; ++i)
                echoes_[i].emplace(units::kEcho0 + GLuint(i), frame.Linear(memory.echo.textures[i]));
            const float* ages = memory.echo.ages;
            program.Set("echoAge", ages[0], ages[1], ages[2], ages[3]);
            program.Set("echoCount", memory.echo.count);
        }
        if (memory.state.texture) {
            state_.emplace(units::kState, frame.Linear(memory.state.texture));
            program.Set("stateTexel", 1.0f / float(memory.state.width), 1.0f / float(memory.state.height));
            program.Set("stateDt", memory.state.stateDt);
        }
        if (memory.pre.texture) {
            pre_.emplace(units::kPre, frame.Linear(memory.pre.texture));
            program.Set("preTexel", 1.0f / float(memory.pre.width), 1.0f / float(memory.pre.height));
        }
    }
    MainMemory(const MainMemory&) = delete;
    MainMemory& operator=(const MainMemory&) = delete;

private:
    std::optional<UnitTexture> reveal_, inertia_, echoes_[4], state_, pre_;
};

}  // namespace

bool OutputStage::Make(PoolHandle& target, const PixelSize& size) {
    return AcquirePooledTarget(target, size.width, size.height);
}

void OutputStage::Release() {
    programs.Release();
    ReleasePooledTarget(scaledTarget);
    ReleasePooledTarget(effectTarget);
}

MainTarget ChooseMainTarget(OutputStage& stage, const FrameValues& frame, bool debrisReady) {
    const PixelSize scaled{frame.scaled.width, frame.scaled.height};
    // Debris composites the picture to the host itself: no blit.
    if (debrisReady && stage.Make(stage.effectTarget, scaled)) return {&stage.effectTarget->target, false, true};
    if (frame.renderScale >= 0.999f) return {};
    if (stage.programs.Ready(stage.blitProgram) &&
        stage.Make(stage.scaledTarget, scaled))
        return {&stage.scaledTarget->target, true, false};
    return {};
}

void DrawMainPass(ffglex::ShaderProgram& mainProgram, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                  const FieldTextures& fields, const MemoryTextures& memory, const MainTarget& target,
                  float beatClock, FrameHooks& hooks) {
    const ffglex::RenderTarget* offscreen = target.offscreen;
    if (offscreen) {
        // Pooled targets are shared: whatever another holder drew is stale.
        ClearTarget(*offscreen);
        BindTarget(offscreen->framebuffer(), offscreen->width(), offscreen->height());
    } else {
        BindHostTarget(frame);
    }
    ffglex::ScopedShaderBinding program(mainProgram.GetGLID());
    // Drawn off screen, the picture is the scaled size; on the host's
    // framebuffer it is the viewport the host last announced.
    if (offscreen)
        SendEffectUniforms(mainProgram, frame, float(frame.scaled.width), float(frame.scaled.height));
    else
        SendEffectUniforms(mainProgram, frame, float(frame.announced.width), float(frame.announced.height));
    EffectInputs inputs(mainProgram, frame, fields);
    mainProgram.Set("beatClock", beatClock);
    const MainMemory bound(mainProgram, frame, memory);

    hooks.MainDrawBegins(mainProgram.GetGLID());
    quad.Draw();
    hooks.MainDrawEnds();
}

void BlitScaled(OutputStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                const ffglex::RenderTarget& scaled) {
    BindHostTarget(frame);
    ffglex::ScopedShaderBinding program(stage.blitProgram.GetGLID());
    PassTextures textures(stage.blitProgram, {{"src", frame.Linear(scaled.texture())}});
    quad.Draw();
}

}  // namespace pipeline
