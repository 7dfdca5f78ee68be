// Files named by UTF-8 paths. On Windows every name goes to the system as
// UTF-16 through the wide calls, so folders outside the ANSI code page work.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace platform {

// The separator between folder names in the paths this layer builds.
#if defined(_WIN32)
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

// True when the file's status can be read (it exists and is reachable).
bool FileExists(const std::string& utf8Path);

// Opens the file for appending bytes as they are: no newline translation.
// Null when it cannot be opened or is not a regular file (a FIFO or a device
// would block the render thread or swallow the lines); the folder is never
// created.
std::FILE* OpenForAppend(const std::string& utf8Path);

#if !defined(_WIN32)
// The first `maxBytes` bytes of a regular file; nothing when it cannot be
// opened or is not a regular file. Opened without waiting, so a FIFO or a
// link to a device in its place cannot stall or flood the caller.
std::optional<std::string> ReadRegularFile(const std::string& utf8Path, size_t maxBytes);
#endif

#if defined(_WIN32)
// Strict UTF-8 first; bytes that are not valid UTF-8 are taken in the ANSI
// code page instead, since that is what narrow environment values and older
// callers hand us. Empty in, empty out.
std::wstring Utf8ToWide(const std::string& text);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, size_t length);
#endif

}  // namespace platform
