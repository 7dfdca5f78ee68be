// Environment variables, as the OS layer sees them.
#pragma once

#include <optional>
#include <string>

namespace platform {

// True when the variable is defined, whatever its value (an empty one too).
bool HasEnvironmentVariable(const char* name);

// The variable's value in UTF-8, or nothing when it is not defined.
std::optional<std::string> GetEnvironmentVariable(const char* name);

}  // namespace platform
