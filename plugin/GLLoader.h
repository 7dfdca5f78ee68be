// Loads the OpenGL entry points, once per process.
#pragma once

namespace plugin {

// The first call loads the entry points with GLEW (a GL context must be
// current); every later call answers the first call's outcome without
// trying again.
bool EnsureGLEntryPointsLoaded();

// True when every entry point the plugin calls is present.
bool RequiredEntryPointsPresent();

}  // namespace plugin
