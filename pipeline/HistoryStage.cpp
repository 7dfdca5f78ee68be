// The input-resolution history and the motion reveal.
#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/HistoryStage.h"
#include "pipeline/PassScope.h"

namespace pipeline {

// Compares this frame's wishes with the flags the last call left, so both tests must run before
// the flags are overwritten. A history that was off restarts both warm-ups; a reveal joining a
// running history restarts only its own, and the smoothed picture carries on. An edgeSmooth of
// 0.001 or less counts as off, yet a requested reveal still keeps the history running, since the
// trail is built from it. Switching off frees no targets.
bool HistoryStage::SwitchOn(const FrameValues& frame) {
    if (!(frame.scopeOn && frame.edgeSmooth > 0.001f) && !frame.revealRequested) {
        historyActive = revealActive = false;
        return false;
    }
    if (!historyActive) historyWarmup = revealWarmup = 2;
    if (frame.revealRequested && !revealActive) revealWarmup = 2;
    historyActive = true;
    revealActive = frame.revealRequested;
    return true;
}

// A failed pair is retried next frame: it is not whole.
bool HistoryStage::MakeHistory(const PixelSize& size) {
    // The reveal goes first: its framebuffers attach the history targets about to be remade, and
    // its trail has the old size. DrawInputHistory makes it again when it finds the trail gone.
    ReleaseReveal();
    const bool made = targets.Make(size);
    historyWarmup = revealWarmup = 2;
    return made;
}

bool HistoryStage::MakeReveal() {
    // The order matters: trailTargets also makes revealChanged, which both framebuffers then
    // attach beside a history target that must already exist. The chain stops at the first
    // failure, and whatever was made before it is released below.
    const bool made = trailTargets.Make(targets.Size()) &&
                      historyChangesFramebuffers[0].Create(historyTargets[0], revealChanged) &&
                      historyChangesFramebuffers[1].Create(historyTargets[1], revealChanged);
    if (!made) ReleaseReveal();
    revealWarmup = 2;
    return made;
}

void HistoryStage::ReleaseReveal() {
    for (ffglex::TwoTargetFramebuffer& framebuffer : historyChangesFramebuffers) framebuffer.Release();
    trailTargets.Release();
}

void HistoryStage::Release() {
    programs.Release();
    ReleaseReveal();
    targets.Release();
    historyActive = revealActive = false;
}

bool DrawInputHistory(HistoryStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const PixelSize size =
        HistorySize(int(frame.input.HardwareWidth), int(frame.input.HardwareHeight), frame.renderScale, frame.scaled);
    if (!stage.targets.Whole(size)) stage.MakeHistory(size);

    bool reveal = frame.revealRequested && stage.programs.Ready(stage.revealProgram);
    if (!stage.historyTargets[0].Exists()) return false;
    const bool sameSize = size.width == int(frame.input.HardwareWidth) && size.height == int(frame.input.HardwareHeight);
    if (!sameSize && !stage.programs.Ready(stage.historyScaledProgram)) return false;
    ffglex::ShaderProgram& program = sameSize ? stage.historyInputProgram : stage.historyScaledProgram;
    if (!program.IsReady()) return false;

    // Tried only once the pass is known to have a program and a target. If it fails, reveal turns
    // false and the history is drawn alone, so the smoothing goes on without the trail.
    if (reveal && !stage.revealTargets[0].Exists()) reveal = stage.MakeReveal();

    // The reveal's own mapping and fallbacks, not the motion field's.
    const float threshold = RevealThreshold(frame.motionSens.Or(0.6f));
    const PingPong<ffglex::RenderTarget> history = stage.InputHistory();
    {
        // With the reveal, the pass also marks which texels changed from the
        // last entry, into the second target.
        OffscreenPass pass = reveal ? OffscreenPass(stage.HistoryWithChanges().scratch(), program)
                                    : OffscreenPass(history.scratch(), program);
        PassTextures textures(program, {{"inputTexture", frame.Input()},
                                        {"prevTex", frame.Linear(history.newest().texture())}});
        program.Set("amin", frame.amin);
        program.Set("warm", history.warm() ? 1.0f : 0.0f);
        program.Set("thr", threshold);
        quad.Draw();
    }
    // Serves the two-target path too: both views step through the same historyIndex, but only this
    // one carries the warm-up counter.
    history.publish();
    return reveal;
}

// Needs DrawInputHistory to have returned true for the same frame: that call draws the changes map
// read here and makes sure the program, the trail and a non-zero history size exist.
GLuint DrawReveal(HistoryStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame) {
    const float decay = DecayPerFrame(frame.motionDecay.Or(0.92f), frame.previousDt);
    const PingPong<ffglex::RenderTarget> trail = stage.RevealTrail();
    ffglex::ShaderProgram& program = stage.revealProgram;
    {
        OffscreenPass pass(trail.scratch(), program);
        PassTextures textures(program, {{"changedTex", frame.Linear(stage.revealChanged.texture())},
                                        {"histTex", frame.Linear(trail.newest().texture())}});
        program.Set("texel", 1.0f / float(stage.historyWidth()), 1.0f / float(stage.historyHeight()));
        program.Set("decay", decay);
        // The history has published: its warm-up counts the frame just drawn.
        program.Set("warm", trail.warm() && stage.InputHistory().warm() ? 1.0f : 0.0f);
        quad.Draw();
    }
    trail.publish();
    return trail.newest().texture();
}

GLuint KeptTrail(const HistoryStage& stage) { return stage.revealTargets[stage.revealIndex].texture(); }

}  // namespace pipeline
