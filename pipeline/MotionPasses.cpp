// Motion: the input-resolution history with the motion reveal.
#include <GL/glew.h>

#include "diagnostics/PassTiming.h"
#include "framework/FXBase.h"
#include "pipeline/FrameMath.h"
#include "pipeline/PassScope.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"

using pipeline::Contents;
using pipeline::FrameValues;
using pipeline::OffscreenPass;
using pipeline::PassTextures;
using framework::names::FrameParam;

namespace {

// The history pass falls back to the previous colour and the reveal trail is
// read without a warm-up gate, so neither may start from stale memory. A pair
// is made whole or not at all, so no ping-pong phase is left without a target.
bool RecreatePair(ffglex::RenderTarget (&pair)[2], int width, int height) {
    for (ffglex::RenderTarget& target : pair) {
        if (!pipeline::RecreateTarget(target, width, height, GL_RGBA8, Contents::kCleared)) {
            pipeline::ReleaseTargets(pair);
            return false;
        }
    }
    return true;
}

}  // namespace

bool FXBase::MakeRevealTargets() {
    // The changes are exactly 0 or 1: one channel holds them.
    const bool made = RecreatePair(revealTargets, historyWidth, historyHeight) &&
                      pipeline::RecreateTarget(revealChanged, historyWidth, historyHeight, GL_R8, Contents::kCleared) &&
                      historyChangesFramebuffers[0].Create(historyTargets[0], revealChanged) &&
                      historyChangesFramebuffers[1].Create(historyTargets[1], revealChanged);
    if (!made) ReleaseRevealTargets();
    return made;
}

void FXBase::ReleaseRevealTargets() {
    for (ffglex::TwoTargetFramebuffer& framebuffer : historyChangesFramebuffers) framebuffer.Release();
    revealChanged.Release();
    pipeline::ReleaseTargets(revealTargets);
}

void FXBase::DrawHistoryAndReveal(const FrameValues& frame) {
    const pipeline::PixelSize size = pipeline::HistorySize(int(frame.input.HardwareWidth),
                                                           int(frame.input.HardwareHeight), frame.renderScale,
                                                           frame.scaled);
    // A missing pair re-runs the allocation; a failed one is retried next frame.
    if (size.width != historyWidth || size.height != historyHeight || !historyTargets[0].Exists()) {
        ReleaseRevealTargets();
        RecreatePair(historyTargets, size.width, size.height);
        historyWidth = size.width;
        historyHeight = size.height;
        historyWarmup = revealWarmup = 2;
    }

    bool reveal = frame.revealRequested;
    if (reveal && !revealProgram.IsReady() && !revealFailed &&
        !revealProgram.Compile(kFullscreenVS, kRevealFS, "motion reveal"))
        revealFailed = true;
    reveal = reveal && revealProgram.IsReady();
    if (!historyTargets[0].Exists()) return;
    const bool sameSize = historyWidth == int(frame.input.HardwareWidth) &&
                          historyHeight == int(frame.input.HardwareHeight);
    if (!sameSize && !historyScaledProgram.IsReady() && !historyScaledFailed &&
        !historyScaledProgram.Compile(kFullscreenVS, VersionedText("#define INPUT_OF_ANOTHER_SIZE\n", kHistoryInputFS),
                                      "input history (scaled)"))
        historyScaledFailed = true;
    ffglex::ShaderProgram& historyProgram = sameSize ? historyInputProgram : historyScaledProgram;
    if (!historyProgram.IsReady()) return;

    if (reveal && !revealTargets[0].Exists()) {
        reveal = MakeRevealTargets();
        revealWarmup = 2;
    }

    // The reveal's own mapping and fallbacks, not the motion field's.
    const float threshold = pipeline::RevealThreshold(ValueOr(FrameParam::kMotionSens, 0.6f));
    const pipeline::PingPong<ffglex::RenderTarget> history = InputHistory();
    {
        // With the reveal, the pass also marks which texels changed from the
        // last entry, into the second target.
        OffscreenPass pass = reveal ? OffscreenPass(HistoryWithChanges().scratch(), historyProgram)
                                    : OffscreenPass(history.scratch(), historyProgram);
        PassTextures textures(historyProgram,
                              {{"inputTexture", frame.input.Handle}, {"prevTex", history.newest().texture()}});
        historyProgram.Set("amin", frame.amin);
        historyProgram.Set("warm", history.warm() ? 1.0f : 0.0f);
        historyProgram.Set("thr", threshold);
        quad.Draw();
    }
    history.publish();
    if (!reveal) return;

    diagnostics::BeginPassTimer(passTimers, diagnostics::Pass::kReveal);
    const float decay = pipeline::DecayPerFrame(ValueOr(FrameParam::kMotionDecay, 0.92f), frameDt);
    const pipeline::PingPong<ffglex::RenderTarget> trail = RevealTrail();
    {
        OffscreenPass pass(trail.scratch(), revealProgram);
        PassTextures textures(revealProgram,
                              {{"changedTex", revealChanged.texture()}, {"histTex", trail.newest().texture()}});
        revealProgram.Set("texel", 1.0f / float(historyWidth), 1.0f / float(historyHeight));
        revealProgram.Set("decay", decay);
        revealProgram.Set("warm", trail.warm() && history.warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    trail.publish();
}
