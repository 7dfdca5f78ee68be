// One updating line on a terminal while a render runs: frame n of N, frames
// per second and the time left. Nothing at all when stderr is a file or a
// pipe, so logs hold no carriage-return clutter.
#pragma once

#include <chrono>

namespace ffglhost {

class ProgressLine {
public:
    // Shows only when enabled and stderr is a terminal.
    explicit ProgressLine(bool enabled);
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // done frames of total (0 when the total is not known).
    void Update(int done, int total);
    // Removes the line, so what follows starts on a clean one.
    void Clear();

private:
    using Clock = std::chrono::steady_clock;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
};

}  // namespace ffglhost
