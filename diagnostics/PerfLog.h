// The performance log: while FX_PERF is set or a "perf_on" marker sits in one
// of the RidER folders, every instance appends one line of frame rate and
// GPU/CPU frame times to perf.log every 5 seconds. The switch is re-read at
// most every 3 seconds, so the marker turns logging on and off while the
// host runs; GPU times are read from a ring of timestamp queries, late,
// never waiting for the GPU.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/PerfStats.h"

namespace diagnostics {

// Frame start, right after the host viewport is read: re-reads the switch
// when due; when logging, stamps the frame start on the CPU and the GPU and
// takes in the GPU times of earlier frames that have finished.
void BeginPerfFrame(PerfStats& stats);

// Last step of the frame. width and height are the host viewport's,
// renderScale the frame's (1 for full size). Writes the line when due.
void EndPerfFrame(PerfStats& stats, int width, int height, float renderScale);

// Deletes the instance's queries (the GL context is being withdrawn); the
// next logged frame makes new ones.
void ReleasePerfQueries(PerfStats& stats);

// The name every line carries; the plugin entry hands it down once, at load.
void SetPerfPluginName(const std::string& name);

// The RidER folders searched for the marker, in order, each ending in the
// path separator.
std::vector<std::string> PerfFolderCandidates();

// One line of the log, before formatting.
struct PerfLine {
    std::tm localTime{};
    std::string pluginName;
    int width = 0, height = 0;
    float renderScale = 1.0f;
    double fps = 0.0;
    double gpuAverage = -1.0, gpuMax = 0.0;  // average -1: no GPU sample in the window
    double cpuAverage = 0.0, cpuMax = 0.0;
};

// The window of `stats` ending at `now`, as a line.
PerfLine SummariseWindow(const PerfStats& stats, double now, int width, int height, float renderScale);

// The line as written, ending in a bare line feed.
std::string FormatPerfLine(const PerfLine& line);

// Seams for tests that drive the switch and the windows without waiting.
// A null clock (or nullopt folders) puts the real one back.
using MonotonicClock = int64_t (*)();
void SetPerfClockForTesting(MonotonicClock clock);
void SetPerfFoldersForTesting(std::optional<std::vector<std::string>> folders);
// Forgets the process-wide switch, as at load.
void ResetPerfSwitchForTesting();

}  // namespace diagnostics
