// Clocks of the OS layer.
#pragma once

#include <cstdint>

namespace platform {

// Real-time (wall) clock in nanoseconds since 1970-01-01 UTC on every
// system. It jumps when the system time is changed; on Windows it moves in
// 100 ns steps.
int64_t WallClockNanoseconds();

// A Windows FILETIME (100 ns ticks since 1601-01-01 UTC) as nanoseconds since
// 1970. Nanoseconds since 1601 no longer fit 64 signed bits, so the epoch
// moves first; saturates outside the years 1678 to 2262. Plain arithmetic,
// built on every system so it can be tested anywhere.
int64_t FileTimeToUnixNanoseconds(uint64_t ticks);

// Monotonic clock in nanoseconds from an arbitrary origin; never steps back.
int64_t MonotonicNanoseconds();

}  // namespace platform
