// ffgl-winhost: the Windows smoke test of the plugin DLL, run under Wine in CI.
// It does what a Windows FFGL host does (WGL 4.1 core context, LoadLibrary,
// plugMain) and holds the DLL to the Linux build's answers in a reference
// pack: the same identity and parameters, and the same pictures for the same
// input, settings and clock. Every GL call goes through the host contract
// check. It also checks the platform layer's Windows folder and file code
// directly, and with --perf-log that the performance log lands in Documents.
//
// Exit status: 0 every check passed, 1 a check failed, 2 bad usage,
// 3 the watchdog fired; a crash exits with the exception code.

#include <GL/glew.h>
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "host/core/GLNameCensus.h"
#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"
#include "host/windows/EffectTimeFit.h"
#include "host/windows/ReferencePack.h"
#include "host/windows/WglContext.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace {

using ffglhost::PluginLibrary;

// Output of the Windows build against the Linux build, per 8-bit channel.
// Both run Mesa's llvmpipe, so the pictures normally agree exactly; the
// allowance covers rounding that differs between the two C runtimes in
// values computed on the CPU, never a different picture.
constexpr int kChannelTolerance = 2;            // |Windows - Linux| <= 2 of 255 ...
constexpr double kOutlierFraction = 0.001;      // ... for all but 0.1% of the channels,
constexpr double kMeanDifferenceLimit = 0.25;   // and mean |difference| <= 0.25 of 255.

const char kUsage[] =
    "usage: ffgl-winhost --plugin DLL --reference DIR [--out DIR] [--perf-log] [--deadline SECONDS]\n"
    "       ffgl-winhost --plugin DLL --real-clock [--deadline SECONDS]\n"
    "  --reference DIR  the pack ffgl-reference-pack wrote from the Linux build\n"
    "  --out DIR        also write the DLL's frames there (output_NNNN.rgba)\n"
    "  --perf-log       check that FX_PERF with a marker writes Documents\\RidER\\perf.log\n"
    "  --real-clock     check only that the effect's time follows the wall clock (no FX_DEMO_CLOCK)\n"
    "  --deadline S     the watchdog ends the run after S seconds (default 300)\n";

// Atomic because the watchdog thread reads it while the main thread moves on. It holds a bare
// pointer, so Stage has to be given text that outlives the run, such as a string literal.
std::atomic<const char*> gStage{"start"};
int gFailures = 0;

void Stage(const char* stage) {
    gStage = stage;
    std::printf("winhost: -- %s\n", stage);
}

// Counts the failure and carries on, so one run can report several; main turns the count into the
// exit status. The crash filter and the watchdog bypass it, since they end the process themselves.
void Fail(const std::string& text) {
    ++gFailures;
    std::printf("winhost: FAIL: %s\n", text.c_str());
}

// The text is built whether or not the check holds, so it must be valid to build in both cases.
void Check(bool ok, const std::string& text) {
    if (!ok) Fail(text);
}

void Note(const std::string& text) { std::printf("winhost: %s\n", text.c_str()); }

// ---- crash and hang guards --------------------------------------------------

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    wchar_t module[MAX_PATH] = L"?";
    HMODULE owner = nullptr;
    // FROM_ADDRESS makes the second argument an address inside a module instead of a name, which
    // tells a crash in the DLL from one in the driver or in this program. UNCHANGED_REFCOUNT means
    // there is nothing to free. An address in no module leaves the "?".
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(record->ExceptionAddress), &owner))
        GetModuleFileNameW(owner, module, MAX_PATH);
    std::printf("winhost: FAIL: crash 0x%08lX at %p in %s during '%s'\n",
                static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                platform::WideToUtf8(module).c_str(), gStage.load());
    std::fflush(stdout);
    return EXCEPTION_EXECUTE_HANDLER;
}

// The number of seconds travels in the pointer value itself, so nothing has to stay alive for the
// thread: 300 becomes a sleep of 300000 ms. TerminateProcess is used because the main thread may
// be stuck inside the DLL or the driver, where an orderly exit could hang as well.
DWORD WINAPI Watchdog(void* seconds) {
    Sleep(static_cast<DWORD>(reinterpret_cast<uintptr_t>(seconds)) * 1000u);
    std::printf("winhost: FAIL: still running after the deadline, during '%s'\n", gStage.load());
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

// ---- small helpers ------------------------------------------------------------

std::wstring Widen(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

// set must not be null; it tells a missing variable from an empty one, which the returned string
// alone cannot.
std::string EnvironmentUtf8(const wchar_t* name, bool* set) {
    const wchar_t* value = _wgetenv(name);
    *set = value != nullptr;
    return value ? platform::WideToUtf8(value) : std::string();
}

bool MakeFolders(const std::wstring& path) {
    // Creates each missing level of a "X:\a\b\" path.
    for (size_t i = 3; i <= path.size(); ++i) {
        // Starting at 3 skips the drive root. "C:\a\b\" is cut at 4, 6 and 7, giving "C:\a",
        // "C:\a\b" and the whole path; the last already exists by then, which the test below
        // accepts as success.
        if (i == path.size() || path[i] == L'\\') {
            const std::wstring level = path.substr(0, i);
            if (!CreateDirectoryW(level.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        }
    }
    return true;
}

// Replaces an existing file. Empty bytes are valid and leave an empty file, which is how the
// markers are made; a short write counts as failure.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
    // Sharing for writing is needed to read a file that another handle still has open for writing.
    // bytes keeps its old content when the open fails.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return true;
}

// ---- platform layer, checked directly -------------------------------------------

std::string ShellDocumentsFolder() {
    // A second route to the same folder, independent of the platform layer, for CheckFolders to
    // compare with. Empty when the shell call fails.
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path))) return std::string();
    return platform::WideToUtf8(path);
}

// A marker and an appended file in one candidate folder, through the
// platform layer's UTF-8 names, checked with the wide API.
void CheckFolderFiles(const std::string& folder) {
    // folder must end in a backslash, because file names are appended to it directly.
    const std::wstring wideFolder = Widen(folder);
    if (!MakeFolders(wideFolder)) {
        Fail("cannot create " + folder);
        return;
    }
    const std::wstring marker = wideFolder + L"perf_on";
    // Created under its wide name and then looked up under its UTF-8 name, so a wrong conversion
    // of a folder with non-ASCII letters shows up here. The second lookup catches a FileExists
    // that says yes to anything.
    Check(WriteWholeFile(marker, ""), "cannot create the marker in " + folder);
    Check(platform::FileExists(folder + "perf_on"), "FileExists does not see the marker in " + folder);
    Check(!platform::FileExists(folder + "perf_off"), "FileExists sees a file that is not there in " + folder);
    // The file is closed and opened again between the lines, so an open that truncates would leave
    // one line. The expected content is 10 bytes; a text-mode stream would write "\r\n" and leave
    // 12.
    for (int line = 0; line < 2; ++line) {
        std::FILE* file = platform::OpenForAppend(folder + "probe.log");
        if (!file) {
            Fail("OpenForAppend cannot open probe.log in " + folder);
            return;
        }
        std::fputs("line\n", file);
        std::fclose(file);
    }
    std::string bytes;
    Check(ReadWholeFile(wideFolder + L"probe.log", bytes) && bytes == "line\nline\n",
          "appending twice in " + folder + " left \"" + bytes + "\", not two lines with bare line feeds");
    // The files go again, but the folders stay.
    DeleteFileW((wideFolder + L"probe.log").c_str());
    DeleteFileW(marker.c_str());
}

// The wall clock the plugin runs on outside the demo clock: the precise
// system time, in nanoseconds since 1970 (since 1601 it would overflow).
void CheckWallClock() {
    Stage("wall clock");
    const long long before = (long long)std::time(nullptr);
    const long long now = platform::WallClockNanoseconds() / 1000000000;
    const long long after = (long long)std::time(nullptr);
    Note("wall clock: " + std::to_string(now) + " s since 1970");
    // Both clocks are cut to whole seconds and may tick over at slightly different moments, so a
    // second of slack is allowed on either side of the two std::time readings.
    Check(now >= before - 1 && now <= after + 1, "the wall clock is not the time since 1970: " + std::to_string(now) +
                                                     " s against " + std::to_string(before) + " s");
    const long long a = platform::WallClockNanoseconds();
    Sleep(200);
    const long long elapsed = (platform::WallClockNanoseconds() - a) / 1000000;
    // The bounds are wide on purpose: 150 ms leaves room for a coarse timer and 5000 ms for a
    // heavily loaded machine, while a clock that stands still or counts in the wrong unit falls
    // outside them.
    Check(elapsed >= 150 && elapsed <= 5000, "200 ms of sleep moved the wall clock by " + std::to_string(elapsed) + " ms");
}

void CheckFolders() {
    Stage("platform folders and files");
    const std::string documents = platform::DocumentsFolder();
    Note("Documents: " + documents);
    Check(!documents.empty(), "the shell lookup of Documents came back empty");
    Check(documents == ShellDocumentsFolder(), "DocumentsFolder differs from SHGetFolderPathW(CSIDL_PERSONAL)");

    std::vector<std::string> expected;
    if (!documents.empty()) expected.push_back(documents + "\\RidER\\");
    for (const wchar_t* name : {L"OneDrive", L"USERPROFILE", L"PUBLIC"}) {
        bool set = false;
        const std::string value = EnvironmentUtf8(name, &set);
        if (set) expected.push_back(value + "\\Documents\\RidER\\");
    }
    const std::vector<std::string> candidates = platform::RiderFolderCandidates();
    for (size_t i = 0; i < candidates.size(); ++i) Note("candidate " + std::to_string(i) + ": " + candidates[i]);
    Check(candidates == expected, "the candidate folders are not Documents then OneDrive, USERPROFILE, PUBLIC");
    Check(candidates == platform::RiderFolderCandidates(), "a second call gave other candidates");
    for (const std::string& folder : candidates) CheckFolderFiles(folder);

    // The bytes C3 AB carry the bits 3 and 2B hex: 3 * 64 + 43 = 235, which is U+00EB.
    Check(platform::Utf8ToWide("Zo\xC3\xAB") == L"Zo\u00EB", "Utf8ToWide does not decode UTF-8");
    Check(platform::Utf8ToWide("").empty(), "Utf8ToWide of nothing is not empty");
    // Not UTF-8: taken in the ANSI code page instead.
    const char ansi[] = "Zo\xEB";
    // EB opens a three-byte UTF-8 sequence, but the string ends right after it, so the decoding
    // has to fail. The expected text is converted here at run time, so the check holds whatever
    // the machine's ANSI code page is.
    wchar_t fromAnsi[8] = {};
    MultiByteToWideChar(CP_ACP, 0, ansi, -1, fromAnsi, 8);
    Check(platform::Utf8ToWide(ansi) == fromAnsi, "Utf8ToWide does not fall back to the ANSI code page");
    Check(platform::WideToUtf8(L"\u03A9") == "\xCE\xA9", "WideToUtf8 does not encode UTF-8");
}

// ---- the host's side of a frame -------------------------------------------------

// The manifest's input frame as the texture a host hands over.
ffglhost::InputTexture MakeInput(const std::vector<uint8_t>& pixels, int width, int height) {
    // Just the pointer is passed on, so pixels must hold width * height * 4 bytes.
    return ffglhost::InputTexture::Create(pixels.data(), width, height);
}

// The default format matches the 8-bit pictures of the reference pack; RunRealClock asks for
// floats instead.
ffglhost::SessionSetup Setup(int width, int height, ffglhost::ColourFormat format = ffglhost::ColourFormat::Rgba8) {
    ffglhost::SessionSetup setup;
    setup.width = width;
    setup.height = height;
    setup.format = format;
    return setup;
}

// Each violation becomes a failure of its own and none stops the run. It is called before
// session.ok() is tested, so violations made by a failed instantiation are reported too.
void ReportContract(ffglhost::PluginSession& session, const std::string& when) {
    for (const std::string& violation : session.TakeViolations()) Fail("GL contract, " + when + ": " + violation);
}

// ---- frames against the Linux build ------------------------------------------

bool CompareFrame(int frame, const std::vector<uint8_t>& reference, const std::vector<uint8_t>& windows) {
    // The two pictures must have the same size and must not be empty: windows is indexed by the
    // length of reference, and the sums are divided by it.
    size_t outliers = 0;
    int largest = 0;
    double sum = 0.0;
    bool flat = true;
    for (size_t i = 0; i < reference.size(); ++i) {
        const int difference = std::abs(int(reference[i]) - int(windows[i]));
        sum += difference;
        if (difference > largest) largest = difference;
        if (difference > kChannelTolerance) ++outliers;
        // Each channel is held against the same channel of the first pixel, so byte 5 is compared
        // with byte 1. One differing byte is enough to clear flat. A flat reference would also
        // match a plugin that merely clears the target, so it is treated as a failure below.
        if (reference[i] != reference[i % 4]) flat = false;
    }
    const double mean = sum / double(reference.size());
    const double outlierFraction = double(outliers) / double(reference.size());
    char line[200];
    std::snprintf(line, sizeof line,
                  "frame %d: largest difference %d, mean %.4f, channels beyond %d: %zu (%.4f%%)", frame, largest,
                  mean, kChannelTolerance, outliers, 100.0 * outlierFraction);
    Note(line);
    bool ok = true;
    if (flat) {
        Fail("frame " + std::to_string(frame) + ": the Linux reference is one flat colour; nothing to compare");
        ok = false;
    }
    // The two limits catch different faults. A 64x64 picture has 16384 channels, so 16 outliers
    // pass and 17 fail, however large they are. If every channel is off by 1 there are no outliers
    // at all, yet the mean of 1.0 fails.
    if (outlierFraction > kOutlierFraction || mean > kMeanDifferenceLimit) {
        Fail("frame " + std::to_string(frame) + " differs from the Linux build beyond the tolerance");
        ok = false;
    }
    return ok;
}

// The plugin's messages are printed for the reader and never counted as failures.
void LogFromPlugin(const char* text) { std::printf("winhost: [plugin log] %s\n", text ? text : "(null)"); }

struct Options {
    std::string plugin;
    std::string reference;
    std::string out;
    bool perfLog = false;
    bool realClock = false;
    unsigned deadline = 300;
};

// Brings paths to one form, so that names like "/identity.txt" can be appended; ModulePath turns
// them back for the loader.
std::string Slashes(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// The absolute path with backslashes, as the loader records modules.
std::wstring ModulePath(const std::string& path) {
    std::wstring wide = Widen(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    wchar_t full[MAX_PATH * 4] = {};
    const DWORD length = GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    // On success GetFullPathNameW returns the length without the terminator; when the buffer is
    // too small it returns the size needed, which is at least the buffer's. Both that case and 0
    // fall back to the path as given.
    return length > 0 && length < MAX_PATH * 4 ? std::wstring(full, length) : wide;
}

// The exports as a host resolves them: by name, and by the ordinals the
// module-definition file fixes.
void CheckOrdinals(const std::string& path) {
    // This takes a reference of its own on the module and must give it back below, or main's last
    // check would find the DLL still loaded.
    HMODULE module = LoadLibraryW(ModulePath(path).c_str());
    if (!module) {
        Fail("LoadLibraryW cannot load " + path);
        return;
    }
    const auto byName = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    // MAKEINTRESOURCEA puts the number where the name pointer goes, and GetProcAddress takes such
    // a small value as an ordinal.
    const auto byOrdinal = [&](WORD ordinal) {
        return reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    };
    // The name is tested first because two failed lookups would both be null and compare equal.
    Check(byName("SetLogCallback") && byOrdinal(1) == byName("SetLogCallback"), "SetLogCallback is not ordinal 1");
    Check(byName("plugMain") && byOrdinal(2) == byName("plugMain"), "plugMain is not ordinal 2");
    Check(!byOrdinal(3), "the DLL exports an ordinal 3");
    FreeLibrary(module);
}

// Has to run before any setting is applied, since the lines include display texts of the instance
// at its default values.
void CheckIdentity(const PluginLibrary& plugin, FFInstanceID instance, const std::string& referenceFolder) {
    Stage("identity and parameters against the Linux build");
    std::vector<std::string> reference;
    std::string error;
    if (!winhost::ReadLines(referenceFolder + "/identity.txt", reference, &error)) {
        Fail(error);
        return;
    }
    const std::vector<std::string> windows = winhost::DescribePlugin(plugin, instance);
    Note(reference.empty() ? "no identity" : reference.front());
    int shown = 0;
    // Runs to the end of the longer list, so a missing or an additional line shows as "(nothing)"
    // on the other side.
    for (size_t i = 0; i < std::max(reference.size(), windows.size()); ++i) {
        const std::string l = i < reference.size() ? reference[i] : "(nothing)";
        const std::string w = i < windows.size() ? windows[i] : "(nothing)";
        // shown counts all differing lines, but just the first ten are reported: 25 differences
        // give ten failures and leave shown at 25. One inserted line shifts all that follow, which
        // would otherwise flood the output.
        if (l != w && shown++ < 10) Fail("identity line " + std::to_string(i + 1) + ": Linux " + l + " | Windows " + w);
    }
    if (shown == 0) Note(std::to_string(windows.size()) + " identity and parameter lines as on Linux");
}

void RunFrames(const Options& options, const PluginLibrary& plugin, const winhost::Manifest& manifest) {
    const int width = manifest.width, height = manifest.height;
    // Taken before the session exists, so names the host already owns are in the baseline and
    // whatever the session and the plugin create is not.
    const ffglhost::GLNameCensus censusBefore = ffglhost::GLNameCensus::Capture();

    Stage("instantiate");
    ffglhost::PluginSession session(plugin, Setup(width, height));
    ReportContract(session, "instantiate");
    if (!session.ok()) {
        Fail("the DLL: " + session.error());
        return;
    }
    const FFInstanceID instance = session.instance();
    CheckIdentity(plugin, instance, options.reference);
    for (const winhost::Setting& setting : manifest.settings) {
        // Settings are addressed by index, so the name is checked first: had the parameters been
        // reordered, the value would land on another one.
        const char* name = plugin.ParameterName(setting.index);
        Check(name && setting.name == name, "parameter " + std::to_string(setting.index) + " is not " + setting.name);
        Check(plugin.SetParameter(instance, setting.index, setting.value) == ffgl::kSuccess,
              "the DLL refused " + setting.name);
        // Exact equality is intended, as the pack carries the value as its bits. A parameter that
        // rounds or clamps the value fails here.
        Check(plugin.GetParameterFloat(instance, setting.index) == setting.value, setting.name + " did not stick");
    }

    Stage("frames against the Linux build");
    for (size_t frame = 0; frame < manifest.times.size(); ++frame) {
        std::string error;
        std::vector<uint8_t> input, expected;
        // The cast comes first so that the whole product is computed in size_t rather than int.
        const size_t bytes = size_t(width) * height * 4;
        if (!winhost::ReadBytes(winhost::FramePath(options.reference, "input", int(frame)), bytes, input, &error) ||
            !winhost::ReadBytes(winhost::FramePath(options.reference, "output", int(frame)), bytes, expected, &error)) {
            // A missing or wrongly sized picture ends the frames but not the function, so teardown
            // and the leak check still run.
            Fail(error);
            break;
        }
        ffglhost::InputTexture inputTexture = MakeInput(input, width, height);
        // The time is set before the frame is drawn, because the plugin runs on the host's clock
        // here and the reference was drawn at this exact time.
        Check(session.SetTime(manifest.times[frame]) == ffgl::kSuccess, "SetTime failed");
        Check(session.Frame({inputTexture.descriptor()}) == ffgl::kSuccess,
              "ProcessOpenGL failed on frame " + std::to_string(frame));
        ReportContract(session, "frame " + std::to_string(frame));
        // The host made this texture, so the host frees it; left alive, it would be counted as a
        // leak in the second census.
        inputTexture.Release();
        const std::vector<uint8_t> drawn = session.ReadPixels();
        // A difference is counted and the loop goes on. The drawn frame is written out even then,
        // so a failing picture can be looked at.
        CompareFrame(int(frame), expected, drawn);
        if (!options.out.empty() && !winhost::WriteBytes(winhost::FramePath(options.out, "output", int(frame)), drawn, &error))
            Fail(error);
    }

    Stage("deinstantiate");
    // Must come before the second census, or the objects of the live instance would be taken for
    // leaks.
    Check(session.End() == ffgl::kSuccess, "DeinstantiateGL failed");
    ReportContract(session, "deinstantiate");
    const ffglhost::GLNameCensus censusAfter = ffglhost::GLNameCensus::Capture();
    // The comparison works in both directions: names that are new since the baseline were leaked,
    // and names gone from it were deleted although they belonged to the host.
    for (const std::string& name : censusBefore.Added(censusAfter)) Fail("GL " + name + " alive after teardown");
    for (const std::string& name : censusBefore.Removed(censusAfter)) Fail("GL " + name + " of the host deleted");
}

// FX_PERF and a marker in Documents\RidER\: the performance log must appear
// there within a few seconds of frames.
void RunPerfLog(const PluginLibrary& plugin, int width, int height, const std::vector<uint8_t>& input) {
    Stage("performance log in Documents\\RidER");
    const std::vector<std::string> candidates = platform::RiderFolderCandidates();
    if (candidates.empty()) {
        Fail("no candidate folder for the performance log");
        return;
    }
    const std::string folder = candidates.front();
    const std::wstring wideFolder = Widen(folder);
    // The result is not tested here; if the folder is missing, creating the marker fails and is
    // reported.
    MakeFolders(wideFolder);
    const std::wstring log = wideFolder + L"perf.log", marker = wideFolder + L"perf_on";
    // An old log has to go first, because the loop below waits for the file to appear and would
    // stop at once.
    DeleteFileW(log.c_str());
    Check(WriteWholeFile(marker, ""), "cannot create the marker in " + folder);
    // Variable and marker are both in place before the session is created, so the new instance
    // starts with them.
    _wputenv(L"FX_PERF=1");

    ffglhost::InputTexture inputTexture = MakeInput(input, width, height);
    ffglhost::PluginSession session(plugin, Setup(width, height));
    if (session.ok()) {
        // The first line is due five seconds after logging starts.
        const ULONGLONG start = GetTickCount64();
        double time = 0.0;
        // Two clocks run here: host time moves 1/30 s a frame, while the 20 s limit is real time
        // from GetTickCount64. The loop does not sleep, so frames are drawn as fast as they come,
        // and it ends as soon as the log exists.
        while (GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() - start < 20000) {
            session.SetTime(time += 1.0 / 30.0);
            session.Frame({inputTexture.descriptor()});
            ReportContract(session, "a logged frame");
        }
        // The instance is ended before the log is read.
        Check(session.End() == ffgl::kSuccess, "DeinstantiateGL failed");
        ReportContract(session, "deinstantiate");
    } else {
        Fail("the DLL, for the performance log: " + session.error());
    }
    std::string text;
    if (ReadWholeFile(log, text)) {
        // Without a line feed, find gives npos and the whole text is shown.
        Note("perf.log: " + text.substr(0, text.find('\n')));
        Check(text.find("Vire Quillorine") != std::string::npos &&
                  text.find(std::to_string(width) + "x" + std::to_string(height)) != std::string::npos,
              "perf.log does not name the plugin and the output size");
    } else {
        Fail("no perf.log in " + folder + " after 20 s of frames with FX_PERF and the marker");
    }
    // An empty value removes the variable from the environment.
    _wputenv(L"FX_PERF=");
    DeleteFileW(marker.c_str());
    DeleteFileW(log.c_str());
}

// The plugin on the clock VJs run, as the Linux real-clock test checks it:
// the effect's time, read off its picture, advances with the wall time
// between frames whatever the host's time says. The process never set
// FX_DEMO_CLOCK, which the plugin reads once.
void RunRealClock(const PluginLibrary& plugin) {
    namespace fit = clockfit;
    Stage("real clock");
    // A black picture with full alpha: the buffer starts at zero, then bytes 3, 7, 11 and so on
    // become 255.
    std::vector<uint8_t> opaque(size_t(fit::kWidth) * fit::kHeight * 4, 0);
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    ffglhost::InputTexture input = MakeInput(opaque, fit::kWidth, fit::kHeight);
    // Float pixels, because EffectTime works the time out of the values drawn.
    ffglhost::PluginSession session(plugin, Setup(fit::kWidth, fit::kHeight, ffglhost::ColourFormat::Rgba32F));
    Check(session.ok(), "instantiation failed: " + session.error());
    if (!session.ok()) return;
    for (const auto& [name, value] : fit::kSettings)
        Check(session.Set(name, value) == ffgl::kSuccess, std::string("cannot set ") + name);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Seconds from the performance counter, a clock separate from the one the plugin reads. Just
    // differences between two readings are used.
    auto now = [&] {
        LARGE_INTEGER count;
        QueryPerformanceCounter(&count);
        return double(count.QuadPart) / double(frequency.QuadPart);
    };
    double lastStart = 0.0, lastEnd = 0.0, lastTime = 0.0;
    const DWORD waits[] = {0, 300, 750, 400};  // no multiples of the period
    for (int k = 0; k < 4; ++k) {
        Sleep(waits[k]);
        session.SetTime(1000.0);  // ignored on the wall clock; the demo clock would show it
        const double start = now();
        Check(session.Frame({input.descriptor()}) == ffgl::kSuccess, "a frame failed");
        const double end = now();
        const double time = fit::EffectTime(session.ReadPixelsFloat());
        // The first frame has no predecessor and merely sets the starting values.
        if (k > 0) {
            // The effect's time wraps at the period. Were that 10 s, a step from 9.8 to 0.3 would
            // give -9.5 + 10 = 0.5. The period is added first because fmod keeps the sign of a
            // negative number.
            const double advanced = std::fmod(time - lastTime + fit::kPeriod, fit::kPeriod);
            // The plugin reads its clock at some unknown moment within a frame, so the true step
            // lies between these two. Frames at 1.00 .. 1.02 s and 1.32 .. 1.35 s allow from 0.30
            // to 0.35 s.
            const double earliest = start - lastEnd, latest = end - lastStart;
            Note("frame " + std::to_string(k) + ": the effect's time advanced " + std::to_string(advanced) +
                 " s, the wall clock " + std::to_string(earliest) + " .. " + std::to_string(latest) + " s");
            Check(fit::FitsModuloPeriod(advanced, earliest, latest, fit::kTolerance),
                  "the effect's time does not follow the wall clock at frame " + std::to_string(k));
        }
        // Both ends of the frame are kept, since the next round needs each of them for its bounds.
        lastStart = start, lastEnd = end, lastTime = time;
    }
    ReportContract(session, "the real-clock frames");
    Check(session.End() == ffgl::kSuccess, "deinstantiation failed");
}

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--perf-log") {
            o.perfLog = true;
            continue;
        }
        if (arg == "--real-clock") {
            o.realClock = true;
            continue;
        }
        // Everything past this point takes a value, so an option at the very end of the line is
        // bad usage. When an option is repeated, the last one counts.
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--plugin")
            o.plugin = Slashes(value);
        else if (arg == "--reference")
            o.reference = Slashes(value);
        else if (arg == "--out")
            o.out = Slashes(value);
        else if (arg == "--deadline")
            o.deadline = unsigned(std::strtoul(value.c_str(), nullptr, 10));
        else
            return false;
    }
    // A deadline that is not a number comes out of strtoul as 0 and is refused here. Only the
    // real-clock run can do without a reference pack.
    return !o.plugin.empty() && (o.realClock || !o.reference.empty()) && o.deadline > 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so a crash or the watchdog loses nothing already said.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    SetUnhandledExceptionFilter(ReportCrash);
    // Without this, Windows may open an error dialog on a crash or a failed load, and an
    // unattended run would sit there until the watchdog ends it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Started before the first check, so all of them are covered. Closing the handle does not stop
    // the thread; it sleeps on until the process ends.
    CloseHandle(CreateThread(nullptr, 0, Watchdog, reinterpret_cast<void*>(uintptr_t(options.deadline)), 0, nullptr));

    // The plugin's clock must follow host time, as in the Linux reference;
    // the real-clock run checks the clock VJs run instead.
    _wputenv(options.realClock ? L"FX_DEMO_CLOCK=" : L"FX_DEMO_CLOCK=1");
    // These two need neither OpenGL nor the DLL, so their results are printed even if a later step
    // ends the run early.
    CheckFolders();
    CheckWallClock();

    winhost::Manifest manifest;
    std::string error;
    if (!options.realClock) {
        Stage("reference pack");
        // Without a manifest there are no frames, settings or sizes to go by, so the run ends
        // here. In the real-clock run the manifest stays empty and is not used.
        if (!winhost::ReadManifest(options.reference, manifest, &error)) {
            Fail(error);
            return 1;
        }
        Note(std::to_string(manifest.times.size()) + " frames of " + std::to_string(manifest.width) + "x" +
             std::to_string(manifest.height) + ", " + std::to_string(manifest.settings.size()) + " settings");
    }

    Stage("WGL context");
    std::unique_ptr<winhost::WglContext> context = winhost::WglContext::Create(4, 1, &error);
    if (!context) {
        Fail("no OpenGL 4.1 core context: " + error);
        return 1;
    }
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    Note(std::string("GL ") + reinterpret_cast<const char*>(glGetString(GL_VERSION)) + " on " +
         reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // The driver may answer a request for 4.1 with a later compatible version, so the version is
    // compared exactly; a plugin that needs more than 4.1 could otherwise pass unnoticed.
    Check(major == 4 && minor == 1 && (profile & GL_CONTEXT_CORE_PROFILE_BIT),
          "the context is not exactly OpenGL 4.1 core");

    Stage("load the DLL");
    // Loads and frees the DLL on its own before PluginLibrary loads it for the run.
    CheckOrdinals(options.plugin);
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(options.plugin, &error);
    if (!plugin) {
        Fail(error);
        return 1;
    }
    // Set before Initialise, so that anything the plugin logs while initialising is printed.
    Check(plugin->SetLogCallback(LogFromPlugin), "the DLL does not export SetLogCallback");
    Check(plugin->Initialise() == ffgl::kSuccess, "the DLL failed to initialise");

    if (options.realClock)
        RunRealClock(*plugin);
    else
        RunFrames(options, *plugin, manifest);
    // Runs after the frame comparison and reuses the first input picture of the pack. With
    // --real-clock the option has no effect, since there may be no pack to read from.
    if (options.perfLog && !options.realClock) {
        std::vector<uint8_t> input;
        if (winhost::ReadBytes(winhost::FramePath(options.reference, "input", 0),
                               size_t(manifest.width) * manifest.height * 4, input, &error))
            RunPerfLog(*plugin, manifest.width, manifest.height, input);
        else
            Fail(error);
    }

    Stage("teardown");
    // Deinitialise calls into the DLL, so it must come before reset lets go of the library.
    Check(plugin->Deinitialise() == ffgl::kSuccess, "deinitialise failed");
    plugin.reset();
    // A null handle shows that no reference to the module is left. The path has to be built by
    // ModulePath, the same way as for CheckOrdinals.
    Check(GetModuleHandleW(ModulePath(options.plugin).c_str()) == nullptr, "the DLL is still loaded after FreeLibrary");
    // Read while the context is still current; after context.reset there is none to ask.
    const GLenum lastError = glGetError();
    Check(lastError == GL_NO_ERROR, "GL error left behind: " + std::to_string(lastError));
    context.reset();

    Stage(gFailures == 0 ? "passed" : "failed");
    std::printf("winhost: %s (%d failed checks)\n", gFailures == 0 ? "PASS" : "FAIL", gFailures);
    // Failed checks and early stops both end in 1.
    return gFailures == 0 ? 0 : 1;
}
