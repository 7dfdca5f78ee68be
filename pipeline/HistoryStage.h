// The input-resolution history and the motion reveal: the input smoothed
// over time at (up to) the input's size, which keeps the mask's edges steady,
// and the trail of where the smoothed picture moves, which the main pass
// reveals under Motion_Mode "Motion".
#pragma once

#include <GL/glew.h>

#include "pipeline/FrameMath.h"
#include "pipeline/FrameValues.h"
#include "pipeline/PingPong.h"
#include "pipeline/ProgramBatch.h"
#include "pipeline/StagePrograms.h"
#include "pipeline/StageTargets.h"
#include "pipeline/shaders/Texts.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"
#include "sdk/TwoTargetFramebuffer.h"

namespace pipeline {

struct HistoryStage {
    bool historyActive = false;  // the history ran last frame
    bool revealActive = false;   // the reveal was asked for last frame
    ffglex::ShaderProgram historyInputProgram;
    // The same pass for an input of another size than the history, compiled
    // on its first frame.
    ffglex::ShaderProgram historyScaledProgram;
    ffglex::RenderTarget historyTargets[2];
    int historyIndex = 0;
    int historyWarmup = 2;
    ffglex::ShaderProgram revealProgram;  // compiled on the first reveal
    // Which texels changed between the last two history frames, so the reveal
    // counts a neighbourhood in four reads. The history pass writes it beside
    // the new history entry: slot i draws into historyTargets[i] and it.
    ffglex::RenderTarget revealChanged;
    ffglex::TwoTargetFramebuffer historyChangesFramebuffers[2];
    ffglex::RenderTarget revealTargets[2];  // the trail (revealField)
    int revealIndex = 0, revealWarmup = 2;
    // The history pass falls back to the previous colour and the reveal
    // trail is read without a warm-up gate, so neither may start from stale
    // memory. The changes are exactly 0 or 1: one channel holds them. The
    // trail writes two channels and (0, 1) in the others, which a
    // two-channel target reads back as they were written, for half the
    // memory traffic. The trail is made at the history's size.
    StageTargets targets{{&historyTargets[0], GL_RGBA8, Contents::kCleared},
                         {&historyTargets[1], GL_RGBA8, Contents::kCleared}};
    StageTargets trailTargets{{&revealTargets[0], GL_RG8, Contents::kCleared},
                              {&revealTargets[1], GL_RG8, Contents::kCleared},
                              {&revealChanged, GL_R8, Contents::kCleared}};
    StagePrograms programs{
        {{&historyInputProgram, "input history", kFullscreenVS, VersionedText("", kHistoryInputFS)},
         {&historyScaledProgram, "input history (scaled)", kFullscreenVS,
          VersionedText("#define INPUT_OF_ANOTHER_SIZE\n", kHistoryInputFS), WhenMade::kOnFirstNeed},
         {&revealProgram, "motion reveal", kFullscreenVS, kRevealFS, WhenMade::kOnFirstNeed}}};

    void StartPrograms(ProgramBatch& batch) { programs.Start(batch); }
    // Switches the stage on or off for this frame: on when the smoothing or
    // the reveal wants it, and a history or reveal coming back on starts
    // over with two warm-up frames.
    bool SwitchOn(const FrameValues& frame);
    bool MakeHistory(const PixelSize& size);
    // The trail, its changes map and the framebuffers that write the map with
    // the history; all or none of them.
    bool MakeReveal();
    void ReleaseReveal();
    void Release();
    // The history's size; 0 while the pair is not made.
    int historyWidth() const { return targets.Size().width; }
    int historyHeight() const { return targets.Size().height; }
    PingPong<ffglex::RenderTarget> InputHistory() { return {historyTargets, historyIndex, &historyWarmup}; }
    PingPong<ffglex::TwoTargetFramebuffer> HistoryWithChanges() { return {historyChangesFramebuffers, historyIndex}; }
    PingPong<ffglex::RenderTarget> RevealTrail() { return {revealTargets, revealIndex, &revealWarmup}; }
};

// Input → the input history and, when the reveal is asked for and can run,
// the changes map beside it; true when the reveal is to follow.
bool DrawInputHistory(HistoryStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);
// The changes map and the last trail → the trail, returned.
GLuint DrawReveal(HistoryStage& stage, const ffglex::ScreenQuad& quad, const FrameValues& frame);
// The trail as the last reveal left it; 0 when there is none.
GLuint KeptTrail(const HistoryStage& stage);

}  // namespace pipeline
