// The OS layer's view of the current OpenGL context: an opaque key that tells
// contexts apart, so shared programs and pooled targets are reused only in the
// context that made them.
#pragma once

namespace platform {

// The context current on this thread (WGL on Windows, EGL or GLX on Linux,
// CGL on macOS), or null when none is current.
void* CurrentContextKey();

}  // namespace platform
