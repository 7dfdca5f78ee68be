/*
 * Drives the frame clock and the bar counter with chosen inputs and checks what they return after
 * each step or at the end of a sequence. A FrameClock gets one function for wall time in
 * nanoseconds and one that switches demo mode: with it off, time comes from the wall clock, with
 * it on, from the value handed to Tick. The conversion from 100 ns ticks is checked on fixed
 * numbers, and one test reads the machine's real clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/Clock.h"
#include "sdk/FrameClock.h"

namespace {

// FakeWallClock takes no arguments, so a test moves time through this variable. Set it before
// building a clock, which counts from the value it finds then.
int64_t gWallNow = 0;
int64_t FakeWallClock() { return gWallNow; }
bool DemoOn() { return true; }
bool DemoOff() { return false; }

ffglqs::FrameClock DemoClock() { return ffglqs::FrameClock(&FakeWallClock, &DemoOn); }

TEST(FrameClock, NormalClockCountsFromConstruction) {
    gWallNow = 1'000'000'000'000;  // construction time
    ffglqs::FrameClock clock(&FakeWallClock, &DemoOff);
    gWallNow += 1'500'000'000;  // 1.5 s later
    clock.Tick(/*hostTime=*/123.0);  // the normal clock ignores the host's time
    EXPECT_EQ(clock.frameCount(), 1u);
    EXPECT_FLOAT_EQ(clock.time(), 1.5f);
    EXPECT_FLOAT_EQ(clock.deltaTime(), 1.5f);  // nothing ticked before

    gWallNow -= 500'000'000;  // the system time stepped back
    clock.Tick(123.0);
    EXPECT_EQ(clock.frameCount(), 2u);
    EXPECT_FLOAT_EQ(clock.time(), 1.0f);
    EXPECT_FLOAT_EQ(clock.deltaTime(), -0.5f);  // unclamped
}

struct DemoCase {
    const char* what;
    std::vector<double> hostTimes;
    // Expected after the last Tick; the earlier host times only set up the previous frame.
    float time;
    float deltaTime;
};

TEST(FrameClock, DemoClockFollowsHostTime) {
    // Time is the host time modulo 4096 s, and the step from the previous time is held between 0
    // and 0.25 s. So 5000.5 gives 904.5, and its step from the initial 0 is cut to 0.25; across
    // the wrap the step is about -4096 and becomes 0.
    const DemoCase cases[] = {
        {"modulo 4096", {5000.5}, 904.5f, 0.25f},
        {"first frame is capped at 0.25 s", {100.0}, 100.0f, 0.25f},
        {"steady 60 Hz", {10.0, 10.0 + 1.0 / 60.0}, float(std::fmod(10.0 + 1.0 / 60.0, 4096.0)),
         float(10.0 + 1.0 / 60.0) - 10.0f},
        {"wrap past 4096 falls back to near 0 with no step", {4096.0 - 1.0 / 120.0, 4096.0 + 1.0 / 120.0},
         float(1.0 / 120.0), 0.0f},
        {"paused host", {42.0, 42.0, 42.0}, 42.0f, 0.0f},
        {"host time going back", {50.0, 49.0}, 49.0f, 0.0f},
        {"negative host time keeps fmod's sign", {-1.0}, -1.0f, 0.0f},
    };
    for (const DemoCase& c : cases) {
        ffglqs::FrameClock clock = DemoClock();
        for (double t : c.hostTimes) clock.Tick(t);
        EXPECT_FLOAT_EQ(clock.time(), c.time) << c.what;
        EXPECT_NEAR(clock.deltaTime(), c.deltaTime, 1e-6f) << c.what;
        EXPECT_EQ(clock.frameCount(), c.hostTimes.size()) << c.what;
    }
}

TEST(FrameClock, DemoClockWithoutHostTimeStaysAtZero) {
    ffglqs::FrameClock clock = DemoClock();
    for (int i = 0; i < 3; ++i) clock.Tick(0.0);
    EXPECT_EQ(clock.time(), 0.0f);
    EXPECT_EQ(clock.deltaTime(), 0.0f);
    EXPECT_EQ(clock.frameCount(), 3u);
}

TEST(FrameClock, DemoClockDeltaOfNaNIsZero) {
    ffglqs::FrameClock clock = DemoClock();
    // Comparisons with NaN are false, so the step's limits must be written to turn it into 0
    // rather than pass it on.
    clock.Tick(std::nan(""));
    EXPECT_EQ(clock.deltaTime(), 0.0f);
}

TEST(WallClock, FileTimeConvertsWithoutOverflow) {
    constexpr uint64_t k1970 = 116444736000000000ull;  // 100 ns ticks from 1601 to 1970
    constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    struct Case {
        const char* what;
        uint64_t ticks;
        int64_t expected;
    };
    // The result is (ticks - k1970) * 100. The largest tick count that fits ends 7 ns below kMax,
    // so one more tick would overflow; 1601 lies about 1.16e19 ns before 1970, past kMin.
    const Case cases[] = {
        {"the Unix epoch", k1970, 0},
        {"one tick after it", k1970 + 1, 100},
        {"one tick before it", k1970 - 1, -100},
        {"2026-12-11 08:00 UTC", k1970 + 17'969'760'000'000'000ull, 1'796'976'000'000'000'000},
        {"the last representable tick", k1970 + uint64_t(kMax / 100), kMax / 100 * 100},
        {"one beyond saturates", k1970 + uint64_t(kMax / 100) + 1, kMax},
        {"the largest FILETIME saturates", UINT64_MAX, kMax},
        {"1601 saturates low", 0, kMin},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::FileTimeToUnixNanoseconds(c.ticks), c.expected) << c.what;
}

TEST(WallClock, CountsFromTheUnixEpoch) {
    // 2020-01-01 and 2200-01-01: any machine running this lies in between.
    const int64_t now = platform::WallClockNanoseconds();
    EXPECT_GT(now, 1'577'836'800'000'000'000);
    EXPECT_LT(now, 7'258'118'400'000'000'000);
}

TEST(BarCounter, CountsOneBarPerPhaseWrap) {
    struct Case {
        const char* what;
        std::vector<float> phases;
        std::vector<float> beatClock;
    };
    // The result is the bars counted so far plus the phase, and a bar is counted when the phase
    // falls by more than 0.5. In the last case 0.9 to 0.05 makes 1.05, and 0.95 to 0 makes 2.
    const Case cases[] = {
        {"wrap counts a bar", {0.8f, 0.9f, 0.1f}, {0.8f, 0.9f, 1.1f}},
        {"a fall of 0.4 is not a wrap", {0.6f, 0.2f}, {0.6f, 0.2f}},
        {"a fall of exactly 0.5 is not a wrap", {0.75f, 0.25f}, {0.75f, 0.25f}},
        {"no beat info leaves it at 0", {0.0f, 0.0f}, {0.0f, 0.0f}},
        {"two wraps", {0.9f, 0.05f, 0.95f, 0.0f}, {0.9f, 1.05f, 1.95f, 2.0f}},
    };
    for (const Case& c : cases) {
        ffglqs::BarCounter bars;
        for (size_t i = 0; i < c.phases.size(); ++i)
            EXPECT_FLOAT_EQ(bars.Advance(c.phases[i]), c.beatClock[i]) << c.what << " step " << i;
    }
}

TEST(BarCounter, PeekDoesNotCountTheWrap) {
    ffglqs::BarCounter bars;
    bars.Advance(0.9f);
    // Peek must leave the stored phase at 0.9 too: had it become 0.1, the next Advance would see
    // no fall and lose the bar.
    EXPECT_FLOAT_EQ(bars.Peek(0.1f), 0.1f);  // passes before the main pass see the old count
    EXPECT_FLOAT_EQ(bars.Advance(0.1f), 1.1f);
}

}  // namespace
