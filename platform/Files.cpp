#include "platform/Files.h"

#if defined(_WIN32)
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

#if defined(_WIN32)

namespace {

std::wstring MultiByteToWide(UINT codePage, DWORD flags, const std::string& text) {
    const int length = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    std::wstring wide = MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, text);
    if (wide.empty()) wide = MultiByteToWide(CP_ACP, 0, text);
    return wide;
}

std::string WideToUtf8(const wchar_t* text, size_t length) {
    if (!text || length == 0) return std::string();
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

bool FileExists(const std::string& utf8Path) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return false;
    struct _stat64 info;
    return _wstat64(path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return nullptr;
    return _wfopen(path.c_str(), L"ab");
}

#else

bool FileExists(const std::string& utf8Path) {
    struct stat info;
    return !utf8Path.empty() && ::stat(utf8Path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
    if (utf8Path.empty()) return nullptr;
    return std::fopen(utf8Path.c_str(), "ab");
}

#endif

}  // namespace platform
