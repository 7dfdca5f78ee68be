#include "diagnostics/PassTiming.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/Environment.h"

namespace diagnostics {

namespace {

// Decided while the library loads, before any host call: a variable set
// later does not switch timing on.
const bool gAtLoad = platform::HasEnvironmentVariable("FX_PASS_TIMES");
const bool gDetailAtLoad = platform::HasEnvironmentVariable("FX_PASS_DETAIL");

struct PassInfo {
    PassStage stage;
    const char* name;
};
constexpr PassInfo kPasses[kPassCount] = {
#define VQ_PASS_INFO(id, stage, name, programs, invocations) {PassStage::stage, name},
    VQ_TIMED_PASSES(VQ_PASS_INFO)
#undef VQ_PASS_INFO
};
constexpr const char* kStageNames[kPassStageCount] = {
#define VQ_STAGE_NAME(id, name) name,
    VQ_PASS_STAGES(VQ_STAGE_NAME)
#undef VQ_STAGE_NAME
};

void WriteToStandardError(const char* line) { std::fputs(line, stderr); }

// `title`, then " name value" a field, in milliseconds to the microsecond.
std::string FormatLine(const char* title, const char* const* names, const double* values, int count) {
    std::string line = title;
    char field[64];
    for (int i = 0; i < count; ++i) {
        std::snprintf(field, sizeof field, " %s %.3f", names[i], values[i]);
        line += field;
    }
    return line + "\n";
}

struct PassTiming {
    bool enabled = gAtLoad;
    bool detail = gDetailAtLoad;
    double sums[kPassCount] = {};       // ms since the last line
    int sampledFrames = 0;              // frames whose results are in sums
    long long frames = 0;               // frames ended
    PassLineSink sink = WriteToStandardError;
};

PassTiming gTiming;
// Instances drawn on several render threads add to the same sums and count
// the same frames; taken only while timing is on.
std::mutex gTimingLock;

bool Marked(const PassTimers& timers, int pass) {
    const int* marked = timers.passes[timers.stamps.slot()];
    const int* end = marked + timers.stamps.stamps();
    return std::find(marked, end, pass) != end;
}

// Adds the passes of every frame whose results have landed; the line just
// trails the frames by up to a few.
void CollectFinishedFrames(PassTimers& timers) {
    timers.stamps.Collect([&](int slot, const uint64_t* stamps, int count) {
        const std::lock_guard<std::mutex> lock(gTimingLock);
        for (int mark = 0; mark + 1 < count; ++mark) {
            // A driver whose clock steps back gives that pass nothing rather than a wrapped count.
            const uint64_t span = stamps[mark + 1] > stamps[mark] ? stamps[mark + 1] - stamps[mark] : 0;
            gTiming.sums[timers.passes[slot][mark]] += double(span) / 1e6;
        }
        gTiming.sampledFrames += 1;
    });
}

void OpenFrame(PassTimers& timers) {
    timers.open = true;
    // Without names this frame goes untimed; the next one asks again.
    timers.timed = false;
    if (!timers.stamps.Make()) return;
    CollectFinishedFrames(timers);
    timers.timed = timers.stamps.OpenFrame();
}

// With gTimingLock held.
void PrintLine() {
    double passes[kPassCount];
    double stages[kPassStageCount] = {};
    const int frames = std::max(gTiming.sampledFrames, 1);
    for (int pass = 0; pass < kPassCount; ++pass) {
        passes[pass] = gTiming.sums[pass] / frames;
        stages[int(kPasses[pass].stage)] += passes[pass];
    }
    gTiming.sink(FormatPassLine(stages).c_str());
    if (gTiming.detail) gTiming.sink(FormatPassDetailLine(passes).c_str());
    std::fill(std::begin(gTiming.sums), std::end(gTiming.sums), 0.0);
    gTiming.sampledFrames = 0;
}

}  // namespace

const char* PassName(Pass pass) { return kPasses[int(pass)].name; }
PassStage StageOf(Pass pass) { return kPasses[int(pass)].stage; }

void BeginPassTimer(PassTimers& timers, Pass pass) {
    if (!gTiming.enabled) return;
    const int k = int(pass);
    // A pass marked twice means the last frame left before its end; its
    // passes count as they stand.
    if (timers.open && timers.timed && Marked(timers, k)) {
        timers.stamps.EndFrame();
        timers.open = false;
    }
    if (!timers.open) OpenFrame(timers);
    if (!timers.timed) return;
    timers.passes[timers.stamps.slot()][timers.stamps.stamps()] = k;
    timers.stamps.Stamp();
}

void EndPassTimerFrame(PassTimers& timers) {
    if (!gTiming.enabled) return;
    // The frame's closing stamp ends its last pass.
    if (timers.open && timers.timed) timers.stamps.EndFrame();
    timers.open = false;
    CollectFinishedFrames(timers);
    const std::lock_guard<std::mutex> lock(gTimingLock);
    gTiming.frames += 1;
    if (gTiming.frames % kPassFramesPerLine == 0) PrintLine();
}

void ReleasePassTimers(PassTimers& timers) {
    timers.stamps.Release();
    timers = PassTimers();
}

bool PassTimingAtLoad() { return gAtLoad; }

std::string FormatPassLine(const double (&averages)[kPassStageCount]) {
    return FormatLine("passes ms:", kStageNames, averages, kPassStageCount);
}

std::string FormatPassDetailLine(const double (&averages)[kPassCount]) {
    const char* names[kPassCount];
    for (int pass = 0; pass < kPassCount; ++pass) names[pass] = kPasses[pass].name;
    return FormatLine("pass ms:", names, averages, kPassCount);
}

int TakePassAverages(PassTimers& timers, double (&averages)[kPassCount]) {
    CollectFinishedFrames(timers);
    const std::lock_guard<std::mutex> lock(gTimingLock);
    const int frames = gTiming.sampledFrames;
    for (int pass = 0; pass < kPassCount; ++pass) averages[pass] = frames ? gTiming.sums[pass] / frames : 0.0;
    std::fill(std::begin(gTiming.sums), std::end(gTiming.sums), 0.0);
    gTiming.sampledFrames = 0;
    return frames;
}

void SetPassTimingForTesting(bool enabled, PassLineSink sink, bool detail) {
    const std::lock_guard<std::mutex> lock(gTimingLock);
    gTiming = PassTiming();
    gTiming.enabled = enabled;
    gTiming.detail = detail;
    gTiming.sink = sink ? sink : WriteToStandardError;
}

}  // namespace diagnostics
