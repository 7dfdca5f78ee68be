// Loads the OpenGL entry points for the process, at the first instantiation that can.
#pragma once

namespace plugin {

// Loads the entry points with GLEW (a GL context must be current) until a
// call succeeds; later calls answer true without loading again.
bool EnsureGLEntryPointsLoaded();

// True when every entry point the plugin calls is present.
bool RequiredEntryPointsPresent();

}  // namespace plugin
