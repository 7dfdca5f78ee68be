// One updating line on a terminal while a render runs: frame n of N, frames
// per second and the time left. Nothing at all when stderr is a file or a
// pipe, so logs hold no carriage-return clutter.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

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

// Progress for scripts, as FFmpeg's -progress writes it: a block of
// key=value lines (frame=, total_frames=, fps=, out_time_us=, out_time=,
// speed=) closed by progress=continue, at most twice a second, and a last
// block closed by progress=end.
class ProgressReport {
public:
    // "-" is standard output; anything else a file, created or emptied. Null
    // with one line of reason in *error.
    static std::unique_ptr<ProgressReport> Open(const std::string& target, std::string* error);
    ~ProgressReport();
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    // done frames of total (0 when not known), the output covering outTime seconds.
    void Update(int done, int total, double outTime);
    void End(int done, int total, double outTime);

private:
    using Clock = std::chrono::steady_clock;
    explicit ProgressReport(std::FILE* file) : file_(file) {}
    void Block(int done, int total, double outTime, const char* state);

    std::FILE* file_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastBlock_{};
    bool written_ = false;
};

}  // namespace ffglhost
