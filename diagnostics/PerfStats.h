// Per-instance state of the performance log: its switch, GPU timer queries,
// counters and sums over the current window, and the log path.
#pragma once

#include <string>

namespace diagnostics {

struct PerfStats {
    bool enabled = false;
    bool queriesCreated = false;
    std::string logPath;
};

}  // namespace diagnostics
