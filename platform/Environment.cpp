/*
 * Looks variables up by name and keeps an undefined one apart from one that is defined but empty.
 */
#if defined(_WIN32)
#include <windows.h>

#include <vector>

#include "platform/Files.h"
#endif

#include "platform/Environment.h"

#include <cstdlib>

namespace platform {

#if defined(_WIN32)

// Read through the wide API so values outside the ANSI code page survive.
std::optional<std::string> GetEnvironmentVariable(const char* name) {
    const std::wstring wideName = Utf8ToWide(name);
    if (wideName.empty()) return std::nullopt;
    // A zero result below is told apart only by the last error, so a stale ERROR_ENVVAR_NOT_FOUND
    // must not survive from an earlier call.
    SetLastError(ERROR_SUCCESS);
    // This size includes the terminating null, while the later count leaves it out: "abc" needs 4
    // and writes 3, so a count of 4 or more means it did not fit.
    const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> value(needed);
    const DWORD written = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
    if (written >= needed) return std::string();  // changed between the two calls
    return WideToUtf8(value.data(), written);
}

#else

std::optional<std::string> GetEnvironmentVariable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

#endif

bool HasEnvironmentVariable(const char* name) { return GetEnvironmentVariable(name).has_value(); }

}  // namespace platform
