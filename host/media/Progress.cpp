/*
 * Reports a render's progress in two forms: a line on stderr that redraws itself in place, and
 * blocks of key=value text for scripts. Both take their frame rate as the average since the object
 * was built, and both limit how often Update writes. For the script form, Open picks the stream,
 * Update and End pass through Block, and the destructor closes the file.
 */
#include "host/media/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ffglhost {

ProgressLine::ProgressLine(bool enabled) : shown_(enabled && isatty(STDERR_FILENO)) {}

void ProgressLine::Update(int done, int total) {
    if (!shown_)
        return;
    // The first draw and the one where done equals total skip the wait, so the finished count is
    // shown.
    const Clock::time_point now = Clock::now();
    // A few redraws a second are enough to read and cost nothing.
    if (drawn_ && done != total && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0.0 ? done / seconds : 0.0;
    char line[128];
    if (total > 0 && fps > 0.0) {
        // Rounded to whole seconds: 1500 of 6000 frames at 60 fps leaves 4500 / 60 = 75, shown as
        // 1:15.
        const int left = static_cast<int>((total - done) / fps + 0.5);
        std::snprintf(line, sizeof line, "frame %d of %d  %.1f fps  %d:%02d left", done, total, fps, left / 60,
                      left % 60);
    } else {
        std::snprintf(line, sizeof line, "frame %d  %.1f fps", done, fps);
    }
    // Padding to 60 columns covers what a longer earlier line left behind.
    std::fprintf(stderr, "\r%-60s", line);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    // A second Clear, such as the destructor's, then does nothing, and the next Update draws at
    // once.
    drawn_ = false;
}

std::unique_ptr<ProgressReport> ProgressReport::Open(const std::string& target, std::string* error) {
    if (target == "-") {
        // Standard output becomes the report's alone: the lines a run prints
        // there for people go to standard error instead.
        const int report = dup(STDOUT_FILENO);
        std::FILE* file = report >= 0 ? fdopen(report, "w") : nullptr;
        // The duplicate must be taken before this dup2, which points descriptor 1 at stderr; the
        // report keeps the original output.
        if (!file || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            *error = std::string("cannot write progress to standard output: ") + std::strerror(errno);
            return nullptr;
        }
        return std::unique_ptr<ProgressReport>(new ProgressReport(file));
    }
    std::FILE* file = std::fopen(target.c_str(), "w");
    if (!file) {
        *error = "cannot write progress to " + target + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ProgressReport>(new ProgressReport(file));
}

ProgressReport::~ProgressReport() {
    std::fclose(file_);
}

void ProgressReport::Update(int done, int total, double outTime) {
    const Clock::time_point now = Clock::now();
    if (written_ && now - lastBlock_ < std::chrono::milliseconds(500))
        return;
    lastBlock_ = now;
    Block(done, total, outTime, "continue");
}

void ProgressReport::End(int done, int total, double outTime) {
    Block(done, total, outTime, "end");
}

void ProgressReport::Block(int done, int total, double outTime, const char* state) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    // Rounded once, so both time fields agree: 3661.5 s gives 3661500000 and 01:01:01.500000.
    const int64_t micros = std::llround(std::max(0.0, outTime) * 1e6);
    const int64_t whole = micros / 1000000;
    std::fprintf(file_, "frame=%d\ntotal_frames=%d\nfps=%.2f\nout_time_us=%" PRId64 "\n", done, total,
                 seconds > 0.0 ? done / seconds : 0.0, micros);
    std::fprintf(file_, "out_time=%02" PRId64 ":%02" PRId64 ":%02" PRId64 ".%06" PRId64 "\n", whole / 3600,
                 whole / 60 % 60, whole % 60, micros % 1000000);
    if (seconds > 0.0)
        std::fprintf(file_, "speed=%.3gx\n", outTime / seconds);
    else
        std::fprintf(file_, "speed=N/A\n");
    std::fprintf(file_, "progress=%s\n", state);
    // Without the flush, a reader on a pipe would wait until the buffer filled.
    std::fflush(file_);
    written_ = true;
}

}  // namespace ffglhost
