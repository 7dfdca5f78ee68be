// Effect memory: the echo ring of past frames, the pre-pass and the state
// passes.
#include <GL/glew.h>

#include <algorithm>
#include <optional>

#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/EffectInputs.h"
#include "pipeline/PassScope.h"

using pipeline::Contents;
using pipeline::FieldTextures;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;
using pipeline::UnitTexture;
using framework::names::FrameParam;

namespace {

// Every slot in use is captured before the main pass reads it.
void RecreateRing(ffglex::RenderTarget (&slots)[4], int used, int width, int height, bool& created) {
    created = true;
    for (int slot = 0; slot < 4; ++slot) {
        slots[slot].Release();
        if (slot < used && created)
            created = pipeline::RecreateTarget(slots[slot], width, height, GL_RGBA8, Contents::kWrittenFirst);
    }
}

}  // namespace

void FXBase::CaptureEcho(const FrameValues& frame) {
    const pipeline::PixelSize size = pipeline::EchoSize(frame.host.width, frame.host.height, echoScale);
    const double t = frame.hostTime;
    bool fillAll = false;
    if (size.width != echoWidth || size.height != echoHeight || !echoTargets[0].Exists()) {
        bool created = false;
        RecreateRing(echoTargets, echoCount, size.width, size.height, created);
        echoWidth = created ? size.width : 0;
        echoHeight = created ? size.height : 0;
        fillAll = true;
    }
    // A first capture, a pause or time running backwards would leave frames
    // of another moment in the ring: refill it with this one.
    const double since = t - echoLastCapture;
    if (echoLastCapture < 0.0 || since < 0.0 || since > 1.5) fillAll = true;
    const ffglqs::Param* delay = FrameParamOf(FrameParam::kDelay);
    const double interval = delay ? std::max(0.02, double(delay->GetValue())) : double(echoDelay);
    if (echoWidth <= 0 || !echoCopyProgram.IsReady() || !(fillAll || since >= interval)) return;

    auto capture = [&](int slot) {
        OffscreenPass pass(echoTargets[slot], echoCopyProgram);
        PassTextures textures(echoCopyProgram, {{"inputTexture", frame.input.Handle}});
        echoCopyProgram.Set("maxUV", frame.maxU, frame.maxV);
        quad.Draw();
        echoCaptureTime[slot] = t;
    };
    if (fillAll) {
        for (int slot = 0; slot < echoCount; ++slot) capture(slot);
        echoCursor = 0;
    } else {
        capture(echoCursor);
        echoCursor = (echoCursor + 1) % echoCount;
    }
    echoLastCapture = t;
}

GLuint FXBase::DrawPrePass(const FrameValues& frame, const FieldTextures& fields) {
    const pipeline::PixelSize size =
        pipeline::PreSize(frame.scaled, preScale, prePixelBudget, preFixedWidth, preFixedHeight);
    if (size.width != preWidth || size.height != preHeight || !preTarget.Exists()) {
        // A fixed size is for per-cell data, which needs full float precision.
        const bool created = pipeline::RecreateTarget(preTarget, size.width, size.height,
                                                      preFixedWidth > 0 ? GL_RGBA32F : GL_RGBA16F,
                                                      Contents::kWrittenFirst);
        preWidth = created ? size.width : 0;
        preHeight = created ? size.height : 0;
    }
    if (preWidth > 0 && preProgram.IsReady()) {
        OffscreenPass pass(preTarget, preProgram);
        // The pre-pass is a reduced copy of the scaled output, so it is told
        // that size.
        SendDefaultUniforms(preProgram, float(frame.scaled.width), float(frame.scaled.height));
        SendParams(preProgram);
        pipeline::EffectInputs inputs(preProgram, frame, fields);
        // Drawn before the main pass: the bar wrap is counted there, once.
        preProgram.Set("beatClock", barClock.Peek(barPhase()));
        preProgram.Set("preTexel", 1.0f / float(preWidth), 1.0f / float(preHeight));
        quad.Draw();
    }
    return preWidth > 0 ? preTarget.texture() : 0u;
}

GLuint FXBase::DrawStatePasses(const FrameValues& frame, const FieldTextures& fields, GLuint pre) {
    const pipeline::PixelSize size = pipeline::StateSize(frame.host.width, frame.host.height, stateScale);
    bool fresh = false;
    if (size.width != stateWidth || size.height != stateHeight || !stateTargets[0].Exists()) {
        // Cleared below, on the restart a new size brings.
        stateTargets[1].Release();
        const bool created =
            pipeline::RecreateTarget(stateTargets[0], size.width, size.height, GL_RGBA16F, Contents::kWrittenFirst) &&
            pipeline::RecreateTarget(stateTargets[1], size.width, size.height, GL_RGBA16F, Contents::kWrittenFirst);
        stateWidth = created ? size.width : 0;
        stateHeight = created ? size.height : 0;
        fresh = created;
    }
    // After a pause or a jump back in time the memory belongs to another
    // moment: start over rather than fade it in with a huge step.
    const double t = frame.hostTime;
    const double d = t - stateLastTime;
    const bool restart = fresh || stateLastTime < 0.0 || d < 0.0 || d > 1.0;
    stateDeltaTime = restart ? 1.0f / 60.0f : float(std::clamp(d, 1.0 / 240.0, 1.0 / 15.0));
    stateLastTime = t;

    const pipeline::PingPong<ffglex::RenderTarget> memory = StateMemory();
    if (stateWidth > 0 && stateProgram.IsReady()) {
        if (restart) {
            pipeline::ClearTarget(memory.newest());
            pipeline::ClearTarget(memory.scratch());
        }
        for (int n = 0; n < stateIterations; ++n) {
            OffscreenPass pass(memory.scratch(), stateProgram);
            stateProgram.Set("stateIter", n);
            // State memory follows the host viewport, so it is told that size.
            SendDefaultUniforms(stateProgram, float(frame.host.width), float(frame.host.height));
            SendParams(stateProgram);
            pipeline::EffectInputs inputs(stateProgram, frame, fields);
            UnitTexture state(pipeline::units::kState, memory.newest().texture());
            std::optional<UnitTexture> preField;
            if (pre) preField.emplace(pipeline::units::kPre, pre);
            stateProgram.Set("beatClock", barClock.Peek(barPhase()));
            stateProgram.Set("stateTexel", 1.0f / float(stateWidth), 1.0f / float(stateHeight));
            stateProgram.Set("stateDt", stateDeltaTime);
            if (pre) stateProgram.Set("preTexel", 1.0f / float(preWidth), 1.0f / float(preHeight));
            quad.Draw();
            memory.publish();
        }
    }
    return stateWidth > 0 ? memory.newest().texture() : 0u;
}
