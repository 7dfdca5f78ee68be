// The clock every shader sees: the `time`, `deltaTime` and `frame` uniforms,
// advanced once per host frame, and the bar counter behind `beatClock`.
#pragma once

#include <cstdint>

namespace ffglqs {

using WallClockFn = int64_t (*)();
using DemoClockFlagFn = bool (*)();

// True when FX_DEMO_CLOCK is defined (any value); read once per process.
bool DemoClockEnabledOnce();

class FrameClock {
public:
    // Starts counting at construction. Both sources are injectable for tests.
    explicit FrameClock(WallClockFn wallClock = nullptr, DemoClockFlagFn demoFlag = nullptr);

    // Advances one host frame. `hostTime` is the host's time in seconds (what
    // it last sent with set-time); only the demo clock follows it.
    void Tick(double hostTime);

    float time() const { return time_; }
    float deltaTime() const { return deltaTime_; }
    uint32_t frameCount() const { return frameCount_; }

private:
    WallClockFn wallClock_;
    DemoClockFlagFn demoFlag_;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    float lastTime_ = 0.0f;
    uint32_t frameCount_ = 0;
    int64_t startTime_ = 0;
};

// Counts bars from the host's bar phase. A phase that falls by more than half
// a bar since the last look is a new bar; at most one bar is counted per look.
class BarCounter {
public:
    // Takes this frame's phase, returns bars elapsed (count + phase).
    float Advance(float barPhase);
    // Bars elapsed with this phase, without counting a wrap (for passes drawn
    // before the main pass in a frame).
    float Peek(float barPhase) const { return barCount_ + barPhase; }

    float barCount() const { return barCount_; }

private:
    float barCount_ = 0.0f;
    float lastBarPhase_ = 0.0f;
};

}  // namespace ffglqs
