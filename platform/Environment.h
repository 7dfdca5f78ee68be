// Environment variables, as the OS layer sees them.
#pragma once

#include <optional>
#include <string>

// <windows.h> maps GetEnvironmentVariable to its A or W form by macro, which
// would rename ours in some files and not in others. Include <windows.h>
// before this header, never after it.
#if defined(_WIN32) && defined(GetEnvironmentVariable)
#undef GetEnvironmentVariable
#endif

namespace platform {

// True when the variable is defined, whatever its value (an empty one too).
bool HasEnvironmentVariable(const char* name);

// The variable's value in UTF-8, or nothing when it is not defined.
std::optional<std::string> GetEnvironmentVariable(const char* name);

}  // namespace platform
