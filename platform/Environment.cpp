#include "platform/Environment.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#include <vector>
#endif

namespace platform {

#if defined(_WIN32)

// Read through the wide API so values outside the ANSI code page survive.
std::optional<std::string> GetEnvironmentVariable(const char* name) {
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, name, -1, nullptr, 0);
    if (wideLength <= 0) return std::nullopt;
    std::vector<wchar_t> wideName(size_t(wideLength));
    MultiByteToWideChar(CP_UTF8, 0, name, -1, wideName.data(), wideLength);
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(wideName.data(), nullptr, 0);
    if (needed == 0) {
        if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    std::vector<wchar_t> value(needed);
    const DWORD written = GetEnvironmentVariableW(wideName.data(), value.data(), needed);
    const int utf8Length = WideCharToMultiByte(CP_UTF8, 0, value.data(), int(written), nullptr, 0, nullptr, nullptr);
    std::string result(size_t(utf8Length > 0 ? utf8Length : 0), '\0');
    if (utf8Length > 0)
        WideCharToMultiByte(CP_UTF8, 0, value.data(), int(written), result.data(), utf8Length, nullptr, nullptr);
    return result;
}

#else

std::optional<std::string> GetEnvironmentVariable(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

#endif

bool HasEnvironmentVariable(const char* name) { return GetEnvironmentVariable(name).has_value(); }

}  // namespace platform
