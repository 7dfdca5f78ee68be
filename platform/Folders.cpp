#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/Folders.h"

#include <cwchar>
#include <mutex>
#include <sstream>

#include "platform/Environment.h"
#include "platform/Files.h"

namespace platform {

namespace {

#if defined(_WIN32)

// The plugin must load in hosts that never touch the shell, so shell32 is
// not a link-time import; it is always present on Windows, though.
std::string QueryShellDocumentsFolder() {
    using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
    constexpr int kPersonalFolder = 5;  // CSIDL_PERSONAL: the user's Documents
    // Never unloaded: the function pointer may be reused by later lookups.
    const HMODULE shell = LoadLibraryA("shell32.dll");
    if (!shell) return std::string();
    const auto getFolderPath =
        reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
    if (!getFolderPath) return std::string();
    wchar_t path[MAX_PATH] = {};
    if (FAILED(getFolderPath(nullptr, kPersonalFolder, nullptr, 0, path))) return std::string();
    return WideToUtf8(path, wcsnlen(path, MAX_PATH));
}

#endif

// An empty variable names no folder: treated as unset, so an empty HOME
// never turns into a path at the root.
std::string NonEmptyVariable(const char* name) { return GetEnvironmentVariable(name).value_or(""); }

}  // namespace

#if !defined(_WIN32)
std::string QueryDocumentsFolder() {
    const std::string home = NonEmptyVariable("HOME");
#if !defined(__APPLE__)
    // The user may have renamed or moved the folder; xdg-user-dirs records
    // where it is now. A relative XDG_CONFIG_HOME is invalid by the XDG rule
    // and ignored, so the current folder of the host never decides.
    std::string config = NonEmptyVariable("XDG_CONFIG_HOME");
    if (config.empty() || config.front() != '/') config = home.empty() ? std::string() : home + "/.config";
    // A real user-dirs.dirs is a few hundred bytes.
    constexpr size_t kUserDirsLimit = 64 * 1024;
    if (!config.empty()) {
        if (const auto text = ReadRegularFile(config + "/user-dirs.dirs", kUserDirsLimit)) {
            if (auto documents = XdgDocumentsFolder(*text, home)) return *documents;
        }
    }
#endif
    return home.empty() ? std::string() : home + "/Documents";
}
#endif

const std::string& DocumentsFolder() {
    static std::string documents;
    static std::once_flag once;
    std::call_once(once, [] {
#if defined(_WIN32)
        documents = QueryShellDocumentsFolder();
#else
        documents = QueryDocumentsFolder();
#endif
    });
    return documents;
}

std::vector<std::string> UserFolderRoots() {
#if defined(_WIN32)
    static const char* const kVariables[] = {"OneDrive", "USERPROFILE", "PUBLIC"};
#else
    static const char* const kVariables[] = {"HOME"};
#endif
    std::vector<std::string> roots;
    for (const char* name : kVariables) {
        std::string value = NonEmptyVariable(name);
        if (!value.empty()) roots.push_back(std::move(value));
    }
    return roots;
}

std::vector<std::string> RiderFolders(const std::string& documents, const std::vector<std::string>& roots,
                                      char separator) {
    const std::string sep(1, separator);
    std::vector<std::string> folders;
    if (!documents.empty()) folders.push_back(documents + sep + "RidER" + sep);
    for (const std::string& root : roots) folders.push_back(root + sep + "Documents" + sep + "RidER" + sep);
    return folders;
}

std::vector<std::string> RiderFolderCandidates() {
    static std::mutex mutex;
    static std::vector<std::string> candidates;
    std::lock_guard<std::mutex> lock(mutex);
    if (candidates.empty()) candidates = RiderFolders(DocumentsFolder(), UserFolderRoots(), kPathSeparator);
    return candidates;
}

std::optional<std::string> XdgDocumentsFolder(const std::string& userDirsText, const std::string& home) {
    static const std::string kKey = "XDG_DOCUMENTS_DIR=";
    std::istringstream lines(userDirsText);
    std::string line;
    std::optional<std::string> found;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, kKey.size(), kKey) != 0) continue;
        std::string value = line.substr(start + kKey.size());
        while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0) {
            if (home.empty()) continue;
            value = home + value.substr(5);
        }
        if (value.empty() || value.front() != '/') continue;
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // Like a shell sourcing the file, the last assignment wins.
        found = value;
    }
    return found;
}

}  // namespace platform
