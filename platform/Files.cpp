/*
 * Tests, opens and reads files by path, and on Windows also converts text between UTF-8 and
 * UTF-16. There a path that cannot be converted comes back empty and is treated as a file that
 * cannot be found or opened. Elsewhere, appending and reading both go through OpenRegular, which
 * hands over a descriptor only for a regular file.
 */
#include "platform/Files.h"

#if defined(_WIN32)
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <wchar.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

#if defined(_WIN32)

namespace {

std::wstring MultiByteToWide(UINT codePage, DWORD flags, const std::string& text) {
    // The first call only measures. The length is passed explicitly, so no terminating null is
    // counted.
    const int length = MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    // The strict flag makes invalid bytes fail instead of being replaced; since the text is not
    // empty, an empty result means failure and starts the fallback.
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

// Folders count as existing too, since only the status is asked for.
bool FileExists(const std::string& utf8Path) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return false;
    struct _stat64 info;
    return _wstat64(path.c_str(), &info) == 0;
}

std::FILE* OpenForAppend(const std::string& utf8Path) {
    const std::wstring path = Utf8ToWide(utf8Path);
    if (path.empty()) return nullptr;
    std::FILE* file = _wfopen(path.c_str(), L"ab");
    struct _stat64 info;
    // The type is checked on the open file, not on the path, so the file that was checked is the
    // one returned.
    if (file && (_fstat64(_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

#else

bool FileExists(const std::string& utf8Path) {
    struct stat info;
    return !utf8Path.empty() && ::stat(utf8Path.c_str(), &info) == 0;
}

namespace {

// O_NONBLOCK: opening a FIFO waits for its other end otherwise. It changes
// nothing for a regular file, the only kind kept.
int OpenRegular(const std::string& path, int flags) {
    if (path.empty()) return -1;
    // The mode matters only when O_CREAT makes the file, and the umask narrows it. O_CLOEXEC keeps
    // the descriptor out of programs the process starts, and O_NOCTTY stops a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::FILE* OpenForAppend(const std::string& utf8Path) {
    const int fd = OpenRegular(utf8Path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "ab");
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    if (!file) ::close(fd);
    return file;
}

std::optional<std::string> ReadRegularFile(const std::string& utf8Path, size_t maxBytes) {
    const int fd = OpenRegular(utf8Path, O_RDONLY);
    if (fd < 0) return std::nullopt;
    // The full `maxBytes` is allocated up front, however small the file is.
    std::string text(maxBytes, '\0');
    size_t filled = 0;
    while (filled < maxBytes) {
        // One read may return less than asked, so the loop goes on until the limit, the end or an
        // error. A 4-byte file with a limit of 10 reads 4, then 0, and the text is cut to 4.
        const ssize_t got = ::read(fd, text.data() + filled, maxBytes - filled);
        if (got <= 0) break;
        filled += size_t(got);
    }
    ::close(fd);
    text.resize(filled);
    return text;
}

#endif

}  // namespace platform
