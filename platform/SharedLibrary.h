// A shared library (.so, .dll, .bundle) loaded from one file, and its
// symbols: dlopen on POSIX systems, LoadLibraryW on Windows, so a host loads
// a plugin through one type everywhere.
#pragma once

#include <memory>
#include <string>

namespace platform {

class SharedLibrary {
public:
    // Loads exactly the file at `utf8Path`, never one found by a search of
    // the library path; its symbols are bound now, so a missing import fails
    // here rather than in the middle of a call. Null on failure, with the
    // system's reason in *error when error is not null.
    static std::unique_ptr<SharedLibrary> Open(const std::string& utf8Path, std::string* error);

    // Unloads the library unless KeepLoaded was called.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The exported symbol, or null.
    void* Symbol(const char* name) const;
    // Leaves the library mapped when this object goes: a leak checker that
    // runs at exit names the functions on a leak's stack only while their
    // library is still there.
    void KeepLoaded() { keepLoaded_ = true; }

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}

    void* handle_;
    bool keepLoaded_ = false;
};

}  // namespace platform
