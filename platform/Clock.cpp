/*
 * Reads the wall and monotonic clocks as signed 64-bit nanoseconds, converting from FILETIME ticks
 * for the wall clock on Windows.
 */
#include "platform/Clock.h"

#include <chrono>
#include <limits>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace platform {

int64_t FileTimeToUnixNanoseconds(uint64_t ticks) {
    constexpr uint64_t kTicks1601To1970 = 116444736000000000ull;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    if (ticks >= kTicks1601To1970) {
        const uint64_t since1970 = ticks - kTicks1601To1970;
        // Compared before multiplying, so the product cannot overflow: 5 ticks after 1970 give
        // 500, too many give kMax.
        return since1970 > uint64_t(kMax / 100) ? kMax : int64_t(since1970) * 100;
    }
    // Before 1970: times before about 1678 saturate the same way.
    const uint64_t before1970 = kTicks1601To1970 - ticks;
    // kMin is divided before it is negated, because -kMin does not fit in int64_t. One tick before
    // 1970 gives -100.
    return before1970 > uint64_t(-(kMin / 100)) ? kMin : -int64_t(before1970) * 100;
}

int64_t WallClockNanoseconds() {
#if defined(_WIN32)
    FILETIME ft;
    GetSystemTimePreciseAsFileTime(&ft);
    // The high half is widened before the shift, which would otherwise push it out of 32 bits.
    const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return FileTimeToUnixNanoseconds(ticks);
#else
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
#endif
}

int64_t MonotonicNanoseconds() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
