#include "platform/SharedLibrary.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdio>

#include "platform/Files.h"
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

#if defined(_WIN32)

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& utf8Path, std::string* error) {
    std::wstring wide = Utf8ToWide(utf8Path);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    // An absolute path, so the DLL search order plays no part in which file
    // is loaded.
    wchar_t full[4096];
    const DWORD length = GetFullPathNameW(wide.c_str(), 4096, full, nullptr);
    HMODULE module = length > 0 && length < 4096 ? LoadLibraryW(full) : nullptr;
    if (!module) {
        char text[64];
        std::snprintf(text, sizeof text, "Windows error %lu", static_cast<unsigned long>(GetLastError()));
        SetError(error, text);
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(reinterpret_cast<void*>(module)));
}

SharedLibrary::~SharedLibrary() {
    if (!keepLoaded_) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* SharedLibrary::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

#else

std::unique_ptr<SharedLibrary> SharedLibrary::Open(const std::string& utf8Path, std::string* error) {
    // dlopen searches the library path for a bare file name; a path with a
    // slash makes it take exactly the file given.
    const std::string path = utf8Path.find('/') == std::string::npos ? "./" + utf8Path : utf8Path;
    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        SetError(error, reason ? reason : "unknown dlopen error");
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary() {
    if (!keepLoaded_) dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) const { return dlsym(handle_, name); }

#endif

}  // namespace platform
