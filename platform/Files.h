// Files named by UTF-8 paths. On Windows every name goes to the system as
// UTF-16 through the wide calls, so folders outside the ANSI code page work.
#pragma once

#include <cstdio>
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
// Null when it cannot be opened; the folder is never created.
std::FILE* OpenForAppend(const std::string& utf8Path);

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
