/*
 * Draws a render's progress over itself on one stderr line, at most about every 100 ms apart from
 * the first and last frame, until Clear wipes it.
 */
#include "host/Progress.h"

#include <unistd.h>

#include <cstdio>

namespace ffglhost {

ProgressLine::ProgressLine(bool enabled) : shown_(enabled && isatty(STDERR_FILENO)) {}

void ProgressLine::Update(int done, int total) {
    if (!shown_)
        return;
    const Clock::time_point now = Clock::now();
    // A few redraws a second are enough to read and cost nothing.
    if (drawn_ && done != total && now - lastDraw_ < std::chrono::milliseconds(100))
        return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0.0 ? done / seconds : 0.0;
    char line[128];
    if (total > 0 && fps > 0.0) {
        // 100 of 400 frames at 25 fps leave 300 / 25 = 12 s, shown as 0:12.
        const int left = static_cast<int>((total - done) / fps + 0.5);
        std::snprintf(line, sizeof line, "frame %d of %d  %.1f fps  %d:%02d left", done, total, fps, left / 60,
                      left % 60);
    } else {
        std::snprintf(line, sizeof line, "frame %d  %.1f fps", done, fps);
    }
    // Padding to 60 columns covers the remains of a longer earlier line.
    std::fprintf(stderr, "\r%-60s", line);
    std::fflush(stderr);
    drawn_ = true;
}

void ProgressLine::Clear() {
    if (!drawn_)
        return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace ffglhost
