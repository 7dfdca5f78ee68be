// Clocks of the OS layer.
#pragma once

#include <cstdint>

namespace platform {

// Real-time (wall) clock in nanoseconds since its epoch. It jumps when the
// system time is changed; on Windows it moves in 100 ns steps.
int64_t WallClockNanoseconds();

// Monotonic clock in nanoseconds from an arbitrary origin; never steps back.
int64_t MonotonicNanoseconds();

}  // namespace platform
