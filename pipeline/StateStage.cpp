// The state passes, drawn from the effect's own text.
#include "pipeline/StateStage.h"

#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"
#include "pipeline/StageTargets.h"
#include "sdk/FragmentHeader.h"

namespace pipeline {
namespace {

// Takes this frame's step into stateDeltaTime; true when the memory starts
// over. After a pause or a jump back in time the memory belongs to another
// moment: start over rather than fade it in with a huge step.
bool TakeStep(StateStage& stage, double hostTime, bool fresh) {
    const double d = hostTime - stage.stateLastTime;
    const bool restart = fresh || stage.stateLastTime < 0.0 || d < 0.0 || d > 1.0;
    stage.stateDeltaTime = restart ? 1.0f / 60.0f : float(std::clamp(d, 1.0 / 240.0, 1.0 / 15.0));
    stage.stateLastTime = hostTime;
    return restart;
}

}  // namespace

void StateStage::StartPrograms(ProgramBatch& batch, const std::string& effectVertex,
                               const ffglqs::ParamVector& params) {
    if (stateEnabled)
        batch.Start(stateProgram, effectVertex, ffglqs::BuildFragmentProgram(params, stateSource), "effect state");
}

bool StateStage::Whole(const PixelSize& size) const {
    return size.width == stateWidth && size.height == stateHeight && stateTargets[0].Exists();
}

// Cleared by the pass, on the restart a new size brings.
bool StateStage::Make(const PixelSize& size) {
    const bool made =
        MakeTargets({{&stateTargets[0], size.width, size.height, GL_RGBA16F, Contents::kWrittenFirst},
                     {&stateTargets[1], size.width, size.height, GL_RGBA16F, Contents::kWrittenFirst}});
    stateWidth = made ? size.width : 0;
    stateHeight = made ? size.height : 0;
    return made;
}

void StateStage::Release() {
    stateProgram.Release();
    ReleaseTargets(stateTargets);
    stateLastTime = -1.0;
    stateWidth = stateHeight = 0;
}

StateTexture DrawStatePasses(StateStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                             const FieldTextures& fields, const SizedTexture& pre) {
    const PixelSize size = StateSize(frame.host.width, frame.host.height, stage.stateScale);
    const bool fresh = !stage.Whole(size) && stage.Make(size);
    const bool restart = TakeStep(stage, frame.hostTime, fresh);

    const PingPong<ffglex::RenderTarget> memory = stage.StateMemory();
    ffglex::ShaderProgram& program = stage.stateProgram;
    if (stage.stateWidth > 0 && program.IsReady()) {
        if (restart) {
            ClearTarget(memory.newest());
            ClearTarget(memory.scratch());
        }
        for (int n = 0; n < stage.stateIterations; ++n) {
            OffscreenPass pass(memory.scratch(), program);
            program.Set("stateIter", n);
            // State memory follows the host viewport, so it is told that size.
            SendEffectUniforms(program, frame, float(frame.host.width), float(frame.host.height));
            EffectInputs inputs(program, frame, fields);
            UnitTexture state(units::kState, frame.Linear(memory.newest().texture()));
            std::optional<UnitTexture> preField;
            if (pre.texture) preField.emplace(units::kPre, frame.Linear(pre.texture));
            program.Set("beatClock", frame.bars);
            program.Set("stateTexel", 1.0f / float(stage.stateWidth), 1.0f / float(stage.stateHeight));
            program.Set("stateDt", stage.stateDeltaTime);
            if (pre.texture) program.Set("preTexel", 1.0f / float(pre.width), 1.0f / float(pre.height));
            quad.Draw();
            memory.publish();
        }
    }
    if (stage.stateWidth <= 0) return {};
    return {stage.stateTargets[stage.stateIndex].texture(), stage.stateWidth, stage.stateHeight,
            stage.stateDeltaTime};
}

}  // namespace pipeline
