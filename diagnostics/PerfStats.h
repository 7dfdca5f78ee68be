// Per-instance state of the performance log: whether this instance logs, its
// ring of GPU timestamp queries, and the sums of the current statistics
// window. The on/off switch itself is process-wide (diagnostics/PerfLog.h).
#pragma once

#include <string>

#include "diagnostics/TimestampRing.h"

namespace diagnostics {

struct PerfStats {
    bool active = false;
    TimestampRing gpuStamps{2};  // a frame's start and end
    // Monotonic seconds.
    double nextCheck = 0.0;  // 0: the first frame reads the switch
    double nextWrite = 0.0;
    double windowStart = 0.0;
    double frameStart = 0.0;
    // Milliseconds over the current window.
    double cpuSum = 0.0, cpuMax = 0.0;
    double gpuSum = 0.0, gpuMax = 0.0;
    int frames = 0;
    int gpuSamples = 0;
    std::string folder;  // UTF-8, ends in the path separator; empty: the current directory
};

}  // namespace diagnostics
