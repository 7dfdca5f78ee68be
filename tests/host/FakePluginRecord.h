// What the fake plugin remembers of the last call it received.
#pragma once

#include <cstddef>

#include "sdk/FFGLTypes.h"

struct FakeRecordedCall {
    FFUInt32 code;
    unsigned char input[8];
    FFInstanceID instance;
    unsigned char payload[32];  // the structure the input pointed to, if any
    size_t payloadSize;
};

using FakeLastCallFn = const FakeRecordedCall* (*)();
using FakeSetProcessModeFn = void (*)(int mode);

// Process modes: what the fake does wrong inside ProcessOpenGL.
// kFakeInsertsDebugMessages inserts one debug message of each severity,
// "planted high", "planted medium", "planted low" and "planted notification".
enum FakeProcessMode {
    kFakeClean = 0,
    kFakeLeavesUnit1Active = 1,
    kFakeRaisesGLError = 2,
    kFakeChangesViewport = 3,
    kFakeInsertsDebugMessages = 4,
};
