// Motion: the input-resolution history with the motion reveal, and the motion
// field at field resolution.
#include <GL/glew.h>

#include "diagnostics/PassTiming.h"
#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"
#include "pipeline/shaders/Texts.h"

using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::UnitTexture;

namespace {

// The history pass falls back to the previous colour and the reveal trail is
// read without a warm-up gate, so neither may start from stale memory.
bool RecreateCleared(ffglex::RenderTarget& target, int width, int height) {
    target.Release();
    if (!target.Create(width, height, GL_RGBA8)) return false;
    pipeline::ClearTarget(target);
    return true;
}

}  // namespace

void FXBase::DrawHistoryAndReveal(const FrameValues& frame) {
    const pipeline::PixelSize size = pipeline::HistorySize(int(frame.input.HardwareWidth),
                                                           int(frame.input.HardwareHeight), frame.renderScale,
                                                           frame.scaled);
    // Either history target missing re-runs the allocation, so a half-made
    // pair never leaves one ping-pong phase without a target.
    if (size.width != historyWidth || size.height != historyHeight || !historyTargets[0].Exists() ||
        !historyTargets[1].Exists()) {
        if (RecreateCleared(historyTargets[0], size.width, size.height))
            RecreateCleared(historyTargets[1], size.width, size.height);
        else
            historyTargets[1].Release();
        revealTargets[0].Release();
        revealTargets[1].Release();
        historyWidth = size.width;
        historyHeight = size.height;
        historyWarmup = revealWarmup = 2;
    }

    bool reveal = frame.revealRequested;
    if (reveal && !revealProgram.IsReady() && !revealFailed &&
        !revealProgram.Compile(kFullscreenVS, kRevealFS, "motion reveal"))
        revealFailed = true;
    reveal = reveal && revealProgram.IsReady();
    if (!historyTargets[0].Exists() || !historyTargets[1].Exists()) return;

    if (reveal && !revealTargets[0].Exists()) {
        if (RecreateCleared(revealTargets[0], historyWidth, historyHeight) &&
            RecreateCleared(revealTargets[1], historyWidth, historyHeight)) {
            revealWarmup = 2;
        } else {
            revealTargets[0].Release();
            revealTargets[1].Release();
            reveal = false;
        }
    }

    {
        const int newest = historyIndex;
        OffscreenPass pass(historyTargets[newest ^ 1], historyInputProgram);
        UnitTexture input(0, frame.input.Handle);
        UnitTexture previous(1, historyTargets[newest].texture());
        historyInputProgram.Set("inputTexture", 0);
        historyInputProgram.Set("prevTex", 1);
        historyInputProgram.Set("amin", frame.amin);
        historyInputProgram.Set("warm", historyWarmup < 1 ? 1.0f : 0.0f);
        quad.Draw();
    }
    pipeline::PublishPingPong(historyIndex, historyWarmup);
    if (!reveal) return;

    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kReveal);
    // The reveal's own mapping and fallbacks, not the motion field's.
    const float threshold = pipeline::RevealThreshold(ValueOr(frameParams.motionSens, 0.6f));
    const float decay = pipeline::DecayPerFrame(ValueOr(frameParams.motionDecay, 0.92f), frameDt);
    {
        const int newest = revealIndex;
        OffscreenPass pass(revealTargets[newest ^ 1], revealProgram);
        UnitTexture current(0, historyTargets[historyIndex].texture());
        UnitTexture previous(1, historyTargets[historyIndex ^ 1].texture());
        UnitTexture trail(2, revealTargets[newest].texture());
        revealProgram.Set("curTex", 0);
        revealProgram.Set("prevTex", 1);
        revealProgram.Set("histTex", 2);
        revealProgram.Set("texel", 1.0f / float(historyWidth), 1.0f / float(historyHeight));
        revealProgram.Set("thr", threshold);
        revealProgram.Set("decay", decay);
        revealProgram.Set("warm", revealWarmup < 1 && historyWarmup < 1 ? 1.0f : 0.0f);
        quad.Draw();
    }
    pipeline::PublishPingPong(revealIndex, revealWarmup);
}

void FXBase::DrawMotionField(const FrameValues& frame) {
    const float sens = ValueOr(frameParams.motionSens, 0.5f);
    const float decay = pipeline::DecayPerFrame(ValueOr(frameParams.motionDecay, 0.9f), frameDt);
    {
        const int newest = motionIndex;
        OffscreenPass pass(motionTargets[newest ^ 1], motionProgram);
        UnitTexture input(0, frame.input.Handle);
        UnitTexture previous(1, motionTargets[newest].texture());
        motionProgram.Set("inputTexture", 0);
        motionProgram.Set("prevTex", 1);
        motionProgram.Set("maxUV", frame.maxU, frame.maxV);
        motionProgram.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
        motionProgram.Set("sens", sens);
        motionProgram.Set("decay", decay);
        motionProgram.Set("warm", motionWarmup < 1 ? 1.0f : 0.0f);
        quad.Draw();
    }
    pipeline::PublishPingPong(motionIndex, motionWarmup);
}
