#include "diagnostics/PassTiming.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "diagnostics/QueryNames.h"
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
#define VQ_PASS_INFO(id, stage, name) {PassStage::stage, name},
    VQ_TIMED_PASSES(VQ_PASS_INFO)
#undef VQ_PASS_INFO
};

void WriteToStandardError(const char* line) { std::fputs(line, stderr); }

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

PassTimers::Frame& CurrentFrame(PassTimers& timers) { return timers.ring[timers.ringPos]; }

bool Marked(const PassTimers::Frame& frame, int pass) {
    return std::find(frame.passes, frame.passes + frame.marks, pass) != frame.passes + frame.marks;
}

// The frame's closing timestamp ends its last pass.
void CloseFrame(PassTimers& timers) {
    PassTimers::Frame& frame = CurrentFrame(timers);
    if (frame.marks > 0) {
        glQueryCounter(frame.queries[frame.marks], GL_TIMESTAMP);
        frame.pending = true;
        timers.ringPos = (timers.ringPos + 1) % kPassRingFrames;
    }
    timers.open = false;
}

bool ResultsReady(const PassTimers::Frame& frame) {
    GLint available = 0;
    // Timestamps land in order: the last one stands for them all.
    glGetQueryObjectiv(frame.queries[frame.marks], GL_QUERY_RESULT_AVAILABLE, &available);
    return available != 0;
}

// Reads only frames whose every result has landed: the CPU never waits for
// the GPU, the line just trails the frames by up to a few.
void CollectFinishedFrames(PassTimers& timers) {
    for (int age = 0; age < kPassRingFrames; ++age) {
        PassTimers::Frame& frame = timers.ring[(timers.ringPos + age) % kPassRingFrames];
        if (!frame.pending || !ResultsReady(frame)) continue;
        GLuint64 stamps[kPassCount + 1] = {};
        for (int mark = 0; mark <= frame.marks; ++mark)
            glGetQueryObjectui64v(frame.queries[mark], GL_QUERY_RESULT, &stamps[mark]);
        {
            const std::lock_guard<std::mutex> lock(gTimingLock);
            for (int mark = 0; mark < frame.marks; ++mark) {
                // A driver whose clock steps back gives that pass nothing rather than a wrapped count.
                const GLuint64 span = stamps[mark + 1] > stamps[mark] ? stamps[mark + 1] - stamps[mark] : 0;
                gTiming.sums[frame.passes[mark]] += double(span) / 1e6;
            }
            gTiming.sampledFrames += 1;
        }
        frame.marks = 0;
        frame.pending = false;
    }
}

// Names for every frame of the ring, or none.
bool MakeRingQueries(PassTimers& timers) {
    for (int i = 0; i < kPassRingFrames; ++i) {
        if (MakeQueryNames(kPassCount + 1, timers.ring[i].queries)) continue;
        for (int made = 0; made < i; ++made) glDeleteQueries(kPassCount + 1, timers.ring[made].queries);
        timers = PassTimers();
        return false;
    }
    return true;
}

void OpenFrame(PassTimers& timers) {
    // Without names this frame goes untimed; the next one asks again.
    if (!timers.made) timers.made = MakeRingQueries(timers);
    timers.open = true;
    if (!timers.made) {
        timers.timed = false;
        return;
    }
    CollectFinishedFrames(timers);
    timers.timed = !CurrentFrame(timers).pending;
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

void BeginPassTimer(PassTimers& timers, Pass pass) {
    if (!gTiming.enabled) return;
    const int k = int(pass);
    // A pass marked twice means the last frame left before its end; its
    // passes count as they stand.
    if (timers.open && timers.timed && Marked(CurrentFrame(timers), k)) CloseFrame(timers);
    if (!timers.open) OpenFrame(timers);
    if (!timers.timed) return;
    PassTimers::Frame& frame = CurrentFrame(timers);
    glQueryCounter(frame.queries[frame.marks], GL_TIMESTAMP);
    frame.passes[frame.marks] = k;
    frame.marks += 1;
}

void EndPassTimerFrame(PassTimers& timers) {
    if (!gTiming.enabled) return;
    if (timers.open && timers.timed) CloseFrame(timers);
    timers.open = false;
    if (timers.made) CollectFinishedFrames(timers);
    const std::lock_guard<std::mutex> lock(gTimingLock);
    gTiming.frames += 1;
    if (gTiming.frames % kPassFramesPerLine == 0) PrintLine();
}

void ReleasePassTimers(PassTimers& timers) {
    if (timers.made)
        for (PassTimers::Frame& frame : timers.ring) glDeleteQueries(kPassCount + 1, frame.queries);
    timers = PassTimers();
}

bool PassTimingAtLoad() { return gAtLoad; }

std::string FormatPassLine(const double (&averages)[kPassStageCount]) {
    char line[512];
    std::snprintf(line, sizeof line,
                  "passes ms: stab %.3f fields %.3f hist %.3f pre %.3f state %.3f main %.3f blit %.3f debris %.3f\n",
                  averages[0], averages[1], averages[2], averages[3], averages[4], averages[5], averages[6],
                  averages[7]);
    return line;
}

std::string FormatPassDetailLine(const double (&averages)[kPassCount]) {
    std::string line = "pass ms:";
    char field[64];
    for (int pass = 0; pass < kPassCount; ++pass) {
        std::snprintf(field, sizeof field, " %s %.3f", kPasses[pass].name, averages[pass]);
        line += field;
    }
    return line + "\n";
}

int TakePassAverages(PassTimers& timers, double (&averages)[kPassCount]) {
    if (timers.made) CollectFinishedFrames(timers);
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
