// The state passes, drawn from the effect's own text.
#include "pipeline/StateStage.h"

#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"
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
        programs.SetTexts(stateProgram, effectVertex, ffglqs::BuildFragmentProgram(params, stateSource));
    programs.Start(batch);
}

void StateStage::Release() {
    programs.Release();
    targets.Release();
    stateLastTime = -1.0;
}

StateTexture DrawStatePasses(StateStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame,
                             const FieldTextures& fields, const SizedTexture& pre) {
    const PixelSize size = StateSize(frame.host.width, frame.host.height, stage.stateScale);
    const bool fresh = !stage.Whole(size) && stage.Make(size);
    const bool restart = TakeStep(stage, frame.hostTime, fresh);

    const PingPong<ffglex::RenderTarget> memory = stage.StateMemory();
    ffglex::ShaderProgram& program = stage.stateProgram;
    const PixelSize made{stage.stateWidth(), stage.stateHeight()};
    if (made.width > 0 && program.IsReady()) {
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
            program.Set("stateTexel", 1.0f / float(made.width), 1.0f / float(made.height));
            program.Set("stateDt", stage.stateDeltaTime);
            if (pre.texture) program.Set("preTexel", 1.0f / float(pre.width), 1.0f / float(pre.height));
            quad.Draw();
            memory.publish();
        }
    }
    if (made.width <= 0) return {};
    return {memory.newest().texture(), made.width, made.height, stage.stateDeltaTime};
}

}  // namespace pipeline
