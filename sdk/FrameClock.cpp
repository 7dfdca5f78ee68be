#include "sdk/FrameClock.h"

#include <cmath>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Environment.h"

namespace ffglqs {

bool DemoClockEnabledOnce() {
    static bool enabled = false;
    static std::once_flag once;
    std::call_once(once, [] { enabled = platform::HasEnvironmentVariable("FX_DEMO_CLOCK"); });
    return enabled;
}

FrameClock::FrameClock(WallClockFn wallClock, DemoClockFlagFn demoFlag)
    : wallClock_(wallClock ? wallClock : &platform::WallClockNanoseconds),
      demoFlag_(demoFlag ? demoFlag : &DemoClockEnabledOnce),
      startTime_(wallClock_()) {}

void FrameClock::Tick(double hostTime) {
    frameCount_ += 1;
    if (demoFlag_()) {
        // Follow the host's own time so that time-driven motion repeats when
        // the host's time does; the modulo keeps float precision usable.
        const float t = float(std::fmod(hostTime, 4096.0));
        const float d = t - lastTime_;
        if (d > 0.25f)
            deltaTime_ = 0.25f;
        else if (d > 0.0f)
            deltaTime_ = d;
        else
            deltaTime_ = 0.0f;  // also for NaN: the comparisons above fail
        time_ = t;
        lastTime_ = t;
        return;
    }
    const int64_t elapsed = wallClock_() - startTime_;
    const float t = float(elapsed) / 1000000.0f / 1000.0f;
    deltaTime_ = t - lastTime_;
    time_ = t;
    lastTime_ = t;
}

float BarCounter::Advance(float barPhase) {
    if (barPhase < lastBarPhase_ - 0.5f) barCount_ += 1.0f;
    lastBarPhase_ = barPhase;
    return barCount_ + barPhase;
}

}  // namespace ffglqs
