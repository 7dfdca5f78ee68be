// Pass timing: when FX_PASS_TIMES is set as the library loads, the frame is
// cut into consecutive passes between GPU timestamps, and every
// 30 frames one "passes ms:" line of per-stage averages (each stage the sum
// of its passes) goes to standard error; with FX_PASS_DETAIL
// also set, a "pass ms:" line of every pass follows it. The switch, the sums and the frame count are process-wide,
// so the frames of every instance share one line; the queries belong to the
// instance, made in its context and deleted when the context is withdrawn.
#pragma once

#include <string>

#include "diagnostics/TimestampRing.h"

namespace diagnostics {

// The stages of the printed line in frame order, each with its name there.
// A new stage is one line here; its passes name it in the table below.
#define VQ_PASS_STAGES(STAGE) \
    STAGE(kStab, "stab")      \
    STAGE(kFields, "fields")  \
    STAGE(kHist, "hist")      \
    STAGE(kPre, "pre")        \
    STAGE(kState, "state")    \
    STAGE(kMain, "main")      \
    STAGE(kBlit, "blit")      \
    STAGE(kDebris, "debris")

enum class PassStage : int {
#define VQ_STAGE_ID(id, name) id,
    VQ_PASS_STAGES(VQ_STAGE_ID)
#undef VQ_STAGE_ID
};
#define VQ_STAGE_ONE(id, name) +1
constexpr int kPassStageCount = 0 VQ_PASS_STAGES(VQ_STAGE_ONE);
#undef VQ_STAGE_ONE

// The pass table, the one record of the frame's passes: the timed passes in
// the order the frame reaches them, each with the stage of the printed line
// it adds to, its name in the detail line, the programs it draws with (their
// names in the stages' program lists, '|' between two, '*' standing for any
// run of characters) and, for the cost model, each program's invocations a
// frame in the same order (F the field, E its edge band, P the scaled
// output's pixels, H the host's, T the screen tiles, or a count; 2F: two
// draws). A pass runs from its own mark to the next one (the last to the end
// of the frame). A new pass is one line here and one mark in the frame; the
// benchmarks, the cost script and the texts tests read the rest from it.
#define VQ_TIMED_PASSES(PASS)                                                                                              \
    PASS(kHistory, kStab, "history", "input history|input history (scaled)", "P|P")                                        \
    PASS(kReveal, kStab, "reveal", "motion reveal", "P")                                                                   \
    PASS(kMask, kFields, "mask", "mask", "F")                                                                              \
    PASS(kBlurs, kFields, "blurs", "mask blur", "2F")                                                                      \
    PASS(kFieldHistory, kFields, "smooth", "mask history", "F")                                                            \
    PASS(kMotion, kFields, "motion", "motion", "F")                                                                        \
    PASS(kPhysics, kFields, "physics", "physics differences|physics step|physics step (edge)|inertia low-pass", "F|F|E|F") \
    PASS(kEcho, kHist, "echo", "echo copy", "H")                                                                           \
    PASS(kPre, kPre, "pre", "effect pre-pass", "H")                                                                        \
    PASS(kState, kState, "state", "effect state", "H")                                                                     \
    PASS(kMain, kMain, "main", "effect main", "P")                                                                         \
    PASS(kBlit, kBlit, "blit", "blit", "H")                                                                                \
    PASS(kDebrisSimulation, kDebris, "debris-sim", "debris step", "384")                                                   \
    PASS(kDebrisAtlas, kDebris, "atlas", "debris atlas", "98304")                                                          \
    PASS(kDebrisTiles, kDebris, "tiles", "debris tiles", "T")                                                              \
    PASS(kDebrisDraw, kDebris, "draw", "debris plain tiles|debris draw (shape *)", "0|H")

enum class Pass : int {
#define VQ_PASS_ID(id, stage, name, programs, invocations) id,
    VQ_TIMED_PASSES(VQ_PASS_ID)
#undef VQ_PASS_ID
};
#define VQ_PASS_ONE(id, stage, name, programs, invocations) +1
constexpr int kPassCount = 0 VQ_TIMED_PASSES(VQ_PASS_ONE);
#undef VQ_PASS_ONE

// The pass's name in the detail line, and the stage of the printed line it
// adds to.
const char* PassName(Pass pass);
PassStage StageOf(Pass pass);
constexpr int kPassFramesPerLine = 30;

// Each mark is a GPU timestamp and a pass lasts until the next mark, so the
// passes of a frame add up to the frame exactly. Time-elapsed queries do not:
// on llvmpipe a query spans the earliest start and latest end over its
// rasteriser threads, so a pass with no work reads as the gap between the
// threads and the pass after it counts that gap again.
struct PassTimers {
    TimestampRing stamps{kPassCount + 1};  // one per mark in frame order, then the frame's end
    int passes[TimestampRing::kFrames][kPassCount] = {};  // by slot: the pass each mark starts
    bool open = false;   // a frame has started and not ended
    bool timed = false;  // the open frame has a free slot
};

// Marks the start of a pass.
void BeginPassTimer(PassTimers& timers, Pass pass);

// The end of a frame that ran the whole sequence: closes the last stage,
// takes in the results that are ready and prints a line every 30 frames.
void EndPassTimerFrame(PassTimers& timers);

// Deletes the instance's queries (the GL context is being withdrawn).
void ReleasePassTimers(PassTimers& timers);

// Whether FX_PASS_TIMES was set when the library was loaded.
bool PassTimingAtLoad();

// The printed line for per-stage averages in milliseconds, in stage order.
std::string FormatPassLine(const double (&averages)[kPassStageCount]);
// The detail line for per-pass averages in milliseconds, in pass order.
std::string FormatPassDetailLine(const double (&averages)[kPassCount]);

// Seam for tests: switches timing on or off for the process, starts the
// count afresh and sends lines to `sink` (null: standard error).
// The detail line goes to the same sink when `detail` is set.
using PassLineSink = void (*)(const char* line);
void SetPassTimingForTesting(bool enabled, PassLineSink sink, bool detail = false);

// Seam for benchmarks: takes in the instance's frames whose results have
// landed (all of them after glFinish), writes the per-pass averages in
// milliseconds of the frames taken since timing was switched on or this was
// last called, starts the sums afresh and returns how many frames they cover.
int TakePassAverages(PassTimers& timers, double (&averages)[kPassCount]);

}  // namespace diagnostics
