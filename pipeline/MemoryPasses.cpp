// Effect memory: the echo ring of past frames, the pre-pass and the state
// passes.
#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "framework/FXBase.h"
#include "pipeline/EffectInputs.h"
#include "pipeline/FrameMath.h"
#include "pipeline/MemoryStages.h"
#include "pipeline/PassScope.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"

using pipeline::Contents;
using pipeline::FieldTextures;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PixelSize;
using pipeline::SizedTexture;
using pipeline::UnitTexture;

namespace pipeline {

// Keeps pictures from one frame to the next for the effect to read: a ring of captured inputs and
// an iterated state, plus a reduced pre-pass redrawn from the current frame. Each stage records
// the size it was made at, or 0 when allocation failed, and its drawing function remakes the
// targets when the wanted size differs and skips the draw while size or program is missing. The
// pre-pass comes before the state passes, which take its output as an input.
void EchoStage::StartPrograms(ProgramBatch& batch) {
    if (echoCount > 0)
        batch.Start(echoCopyProgram, kFullscreenVS, VersionedText("", kInputReadGLSL, kCopyInputFS), "echo copy");
}

// Testing slot 0 is enough, because Make builds the slots in use together and records their size
// only on success.
bool EchoStage::Whole(const PixelSize& size) const {
    return size.width == echoWidth && size.height == echoHeight && echoTargets[0].Exists();
}

// Every slot in use is captured before the main pass reads it.
bool EchoStage::Make(const PixelSize& size) {
    ReleaseTargets(echoTargets);
    WantedTarget slots[4];
    for (int slot = 0; slot < 4; ++slot)
        slots[slot] = {&echoTargets[slot], size.width, size.height, GL_RGBA8, Contents::kWrittenFirst};
    // Just the first echoCount entries are made; the rest of the array is filled in but not passed
    // on.
    const bool made = MakeTargets(slots, size_t(echoCount));
    echoWidth = made ? size.width : 0;
    echoHeight = made ? size.height : 0;
    return made;
}

void EchoStage::Release() {
    echoCopyProgram.Release();
    ReleaseTargets(echoTargets);
    echoCursor = echoWidth = echoHeight = 0;
    // A negative time makes the next capture fill the whole ring.
    echoLastCapture = -1.0;
}

EchoFrames CaptureEcho(EchoStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const PixelSize size = EchoSize(frame.host.width, frame.host.height, stage.echoScale);
    const double t = frame.hostTime;
    bool fillAll = false;
    // A failed Make leaves echoWidth at 0, so nothing is captured this frame and the size test
    // fails again on the next, which retries.
    if (!stage.Whole(size)) {
        stage.Make(size);
        fillAll = true;
    }
    // A first capture, a pause or time running backwards would leave frames
    // of another moment in the ring: refill it with this one.
    const double since = t - stage.echoLastCapture;
    if (stage.echoLastCapture < 0.0 || since < 0.0 || since > 1.5) fillAll = true;
    // The effect's Delay parameter overrides the stage's own echoDelay and is held to at least
    // 0.02 s: a Delay of 0.005 still waits 0.02 s between captures.
    const double interval = frame.delay.present ? std::max(0.02, double(frame.delay.value)) : double(stage.echoDelay);
    ffglex::ShaderProgram& program = stage.echoCopyProgram;
    // The capture time moves only inside this branch, so a first fill stays due until the program
    // is ready.
    if (stage.echoWidth > 0 && program.IsReady() && (fillAll || since >= interval)) {
        auto capture = [&](int slot) {
            OffscreenPass pass(stage.echoTargets[slot], program);
            PassTextures textures(program, {{"inputTexture", frame.Input()}});
            program.Set("maxUV", frame.maxU, frame.maxV);
            quad.Draw();
            stage.echoCaptureTime[slot] = t;
        };
        if (fillAll) {
            // With the same picture in each slot in use, the ring has no oldest entry and the
            // cursor can restart at 0.
            for (int slot = 0; slot < stage.echoCount; ++slot) capture(slot);
            stage.echoCursor = 0;
        } else {
            capture(stage.echoCursor);
            // The cursor now stands on the oldest slot, the next to be overwritten. With echoCount
            // 3 it runs 0, 1, 2, 0.
            stage.echoCursor = (stage.echoCursor + 1) % stage.echoCount;
        }
        stage.echoLastCapture = t;
    }

    EchoFrames frames;
    if (stage.echoWidth <= 0) return frames;
    // All four entries are set even when echoCount is smaller, since the main pass binds four echo
    // units whenever count is above 0. EchoSlot maps each entry to a ring slot.
    for (int i = 0; i < 4; ++i) {
        const int slot = EchoSlot(stage.echoCursor, stage.echoCount, i);
        frames.textures[i] = stage.echoTargets[slot].texture();
        // Age in seconds, never negative: a slot captured at 10.0 and read at 10.25 gives 0.25.
        frames.ages[i] = float(std::max(0.0, t - stage.echoCaptureTime[slot]));
    }
    frames.count = stage.echoCount;
    return frames;
}

bool PreStage::Whole(const PixelSize& size) const {
    return size.width == preWidth && size.height == preHeight && preTarget.Exists();
}

bool PreStage::Make(const PixelSize& size) {
    // A fixed size is for per-cell data, which needs full float precision.
    const GLenum format = preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F;
    const bool made = MakeTargets({{&preTarget, size.width, size.height, format, Contents::kWrittenFirst}});
    // A size of 0 makes Output return texture 0, which readers take as no pre-pass, and makes
    // Whole fail so that the next frame tries again.
    preWidth = made ? size.width : 0;
    preHeight = made ? size.height : 0;
    return made;
}

void PreStage::Release() {
    preProgram.Release();
    preTarget.Release();
    preWidth = preHeight = 0;
}

// The second target needs no test: both are made in one call, and a failure leaves the recorded
// size at 0.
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
    // Makes the next DrawStatePasses restart from cleared memory.
    stateLastTime = -1.0;
    stateWidth = stateHeight = 0;
}

}  // namespace pipeline

SizedTexture FXBase::DrawPrePass(pipeline::PreStage& stage, const FrameValues& frame, const FieldTextures& fields) {
    // The wanted size is worked out anew each frame from the scaled output, the scale, the pixel
    // budget and the fixed size, so a change in one of them can remake the target here.
    const PixelSize size =
        pipeline::PreSize(frame.scaled, stage.preScale, stage.prePixelBudget, stage.preFixedWidth, stage.preFixedHeight);
    if (!stage.Whole(size)) stage.Make(size);
    ffglex::ShaderProgram& program = stage.preProgram;
    // The width test also keeps the preTexel divisions below away from zero.
    if (stage.preWidth > 0 && program.IsReady()) {
        OffscreenPass pass(stage.preTarget, program);
        // The pre-pass is a reduced copy of the scaled output, so it is told
        // that size.
        SendDefaultUniforms(program, float(frame.scaled.width), float(frame.scaled.height));
        SendParams(program);
        pipeline::EffectInputs inputs(program, frame, fields);
        program.Set("beatClock", frame.bars);
        program.Set("preTexel", 1.0f / float(stage.preWidth), 1.0f / float(stage.preHeight));
        quad.Draw();
    }
    return stage.Output();
}

SizedTexture FXBase::DrawStatePasses(pipeline::StateStage& stage, const FrameValues& frame,
                                     const FieldTextures& fields, const SizedTexture& pre) {
    const PixelSize size = pipeline::StateSize(frame.host.width, frame.host.height, stage.stateScale);
    // True only when the targets were remade this frame. If Make fails, stateWidth is 0 and the
    // passes are skipped.
    const bool fresh = !stage.Whole(size) && stage.Make(size);
    // After a pause or a jump back in time the memory belongs to another
    // moment: start over rather than fade it in with a huge step.
    const double t = frame.hostTime;
    const double d = t - stage.stateLastTime;
    const bool restart = fresh || stage.stateLastTime < 0.0 || d < 0.0 || d > 1.0;
    // The step is kept between 1/240 and 1/15 s so that an uneven frame rate can't upset the
    // iteration: a gap of 0.5 s is sent as 1/15, one of 0.001 s as 1/240. A restart has no usable
    // gap and takes 1/60.
    stage.stateDeltaTime = restart ? 1.0f / 60.0f : float(std::clamp(d, 1.0 / 240.0, 1.0 / 15.0));
    stage.stateLastTime = t;

    const pipeline::PingPong<ffglex::RenderTarget> memory = stage.StateMemory();
    ffglex::ShaderProgram& program = stage.stateProgram;
    if (stage.stateWidth > 0 && program.IsReady()) {
        // This ping-pong carries no warm-up count, so old or undefined contents are kept out by
        // clearing both targets before the first iteration reads newest.
        if (restart) {
            pipeline::ClearTarget(memory.newest());
            pipeline::ClearTarget(memory.scratch());
        }
        // Each iteration reads the newest state, writes the scratch and publishes it, so the next
        // one continues from its result. With stateIterations 3 the state advances three times in
        // a frame, with stateIter 0, 1 and 2 and the same stateDt each time.
        for (int n = 0; n < stage.stateIterations; ++n) {
            OffscreenPass pass(memory.scratch(), program);
            program.Set("stateIter", n);
            // State memory follows the host viewport, so it is told that size.
            SendDefaultUniforms(program, float(frame.host.width), float(frame.host.height));
            SendParams(program);
            pipeline::EffectInputs inputs(program, frame, fields);
            UnitTexture state(pipeline::units::kState, frame.Linear(memory.newest().texture()));
            // Declared outside the if so that the binding lasts until the draw. Without a
            // pre-pass, neither the texture nor preTexel is sent.
            std::optional<UnitTexture> preField;
            if (pre.texture) preField.emplace(pipeline::units::kPre, frame.Linear(pre.texture));
            program.Set("beatClock", frame.bars);
            program.Set("stateTexel", 1.0f / float(stage.stateWidth), 1.0f / float(stage.stateHeight));
            program.Set("stateDt", stage.stateDeltaTime);
            if (pre.texture) program.Set("preTexel", 1.0f / float(pre.width), 1.0f / float(pre.height));
            quad.Draw();
            memory.publish();
        }
    }
    // Output follows stateIndex, so it returns what the last iteration published.
    return stage.Output();
}
