// Just enough of the POSIX loader API over LoadLibraryW for the shared host's
// PluginLibrary, so the Windows host loads and calls a plugin DLL through
// exactly the same typed wrappers as the Linux tests.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

#define RTLD_LAZY 0x1
#define RTLD_NOW 0x2
#define RTLD_LOCAL 0x0

namespace dlfcn_compat {

inline std::string& LastError() {
    static thread_local std::string text;
    return text;
}

inline void Fail(const char* what) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (Windows error %lu)", what, static_cast<unsigned long>(GetLastError()));
    LastError() = text;
}

}  // namespace dlfcn_compat

// path: UTF-8, '/' or '\' separated; made absolute so that the DLL search
// order plays no part in which file is loaded.
inline void* dlopen(const char* path, int) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    if (length <= 0) {
        dlfcn_compat::Fail("MultiByteToWideChar");
        return nullptr;
    }
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), length);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    wchar_t full[4096];
    const DWORD fullLength = GetFullPathNameW(wide.c_str(), 4096, full, nullptr);
    if (fullLength == 0 || fullLength >= 4096) {
        dlfcn_compat::Fail("GetFullPathNameW");
        return nullptr;
    }
    HMODULE module = LoadLibraryW(full);
    if (!module) dlfcn_compat::Fail("LoadLibraryW");
    return reinterpret_cast<void*>(module);
}

inline void* dlsym(void* handle, const char* name) {
    FARPROC found = GetProcAddress(static_cast<HMODULE>(handle), name);
    if (!found) dlfcn_compat::Fail("GetProcAddress");
    return reinterpret_cast<void*>(found);
}

inline int dlclose(void* handle) { return FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : -1; }

// Like dlerror: the last failure once, then null.
inline char* dlerror() {
    static thread_local std::string reported;
    if (dlfcn_compat::LastError().empty()) return nullptr;
    reported.swap(dlfcn_compat::LastError());
    dlfcn_compat::LastError().clear();
    return reported.data();
}
