#include "diagnostics/PerfLog.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Folders.h"

namespace diagnostics {

namespace {

constexpr double kCheckInterval = 3.0;
constexpr double kWindowLength = 5.0;
// A process-wide check this far ahead of now means the clock was reset; look
// again instead of trusting the old deadline.
constexpr double kCheckHorizon = 10.0;

// Shared by every instance. Hosts may render outputs on threads of their
// own, so it is read and written under its mutex; that happens at most every
// 3 s per instance, never in the frames between.
struct PerfSwitch {
    bool enabled = false;
    std::string folder;
    double nextGlobalCheck = 0.0;
};

PerfSwitch gSwitch;
std::mutex gSwitchMutex;
MonotonicClock gClock = nullptr;
std::optional<std::vector<std::string>> gFolders;

double NowSeconds() {
    return double(gClock ? gClock() : platform::MonotonicNanoseconds()) / 1e9;
}

void RefreshSwitch(double now) {
    if (now < gSwitch.nextGlobalCheck && gSwitch.nextGlobalCheck - now <= kCheckHorizon) return;
    gSwitch.nextGlobalCheck = now + kCheckInterval;
    gSwitch.enabled = platform::HasEnvironmentVariable("FX_PERF");
    gSwitch.folder.clear();
    const std::vector<std::string> candidates = PerfFolderCandidates();
    for (const std::string& folder : candidates) {
        if (platform::FileExists(folder + "perf_on")) {
            gSwitch.enabled = true;
            gSwitch.folder = folder;
            return;
        }
    }
    // The variable alone: the first candidate, else the current directory.
    if (gSwitch.enabled && !candidates.empty()) gSwitch.folder = candidates.front();
}

void StartWindow(PerfStats& stats, double now) {
    stats.nextWrite = now + kWindowLength;
    stats.windowStart = now;
    stats.frames = stats.gpuSamples = 0;
    stats.cpuSum = stats.cpuMax = stats.gpuSum = stats.gpuMax = 0.0;
}

// False when logging is off for this instance.
bool CheckSwitch(PerfStats& stats, double now) {
    bool enabled;
    {
        std::lock_guard<std::mutex> lock(gSwitchMutex);
        RefreshSwitch(now);
        stats.folder = gSwitch.folder;
        enabled = gSwitch.enabled;
    }
    if (!enabled) {
        stats.active = false;
        return false;
    }
    if (!stats.active) StartWindow(stats, now);
    stats.active = true;
    return true;
}

void CollectGpuTimes(PerfStats& stats) {
    stats.gpuStamps.Collect([&](int, const uint64_t* stamps, int count) {
        if (count < 2 || stamps[0] >= stamps[1]) return;
        const double ms = double(stamps[1] - stamps[0]) / 1e6;
        stats.gpuSum += ms;
        stats.gpuSamples += 1;
        stats.gpuMax = std::max(stats.gpuMax, ms);
    });
}

std::tm LocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

// Filled in by the plugin entry at load: this layer sits below it and cannot
// ask. A function-local string, so a static initialiser elsewhere may set it.
std::string& PluginName() {
    static std::string name;
    return name;
}

// Opened and closed per line so the file is never held while the host runs;
// a line that cannot be written is dropped without a word.
void AppendLine(const std::string& path, const std::string& line) {
    std::FILE* file = platform::OpenForAppend(path);
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

}  // namespace

void SetPerfPluginName(const std::string& name) { PluginName() = name; }

std::vector<std::string> PerfFolderCandidates() {
    if (gFolders) return *gFolders;
    return platform::RiderFolderCandidates();
}

void BeginPerfFrame(PerfStats& stats) {
    const double now = NowSeconds();
    if (now >= stats.nextCheck) {
        stats.nextCheck = now + kCheckInterval;
        if (!CheckSwitch(stats, now)) return;
    } else if (!stats.active) {
        return;
    }
    stats.frameStart = now;
    // Without names the frame is timed on the CPU only; the next one asks again.
    if (!stats.gpuStamps.Make()) return;
    CollectGpuTimes(stats);
    if (stats.gpuStamps.OpenFrame()) stats.gpuStamps.Stamp();
}

void EndPerfFrame(PerfStats& stats, int width, int height, float renderScale) {
    if (!stats.active) return;
    const double now = NowSeconds();
    stats.gpuStamps.EndFrame();
    const double cpu = (now - stats.frameStart) * 1000.0;
    stats.cpuSum += cpu;
    stats.frames += 1;
    stats.cpuMax = std::max(stats.cpuMax, cpu);
    if (now < stats.nextWrite) return;
    PerfLine line = SummariseWindow(stats, now, width, height, renderScale);
    line.localTime = LocalTimeNow();
    AppendLine(stats.folder + "perf.log", FormatPerfLine(line));
    StartWindow(stats, now);
}

void ReleasePerfQueries(PerfStats& stats) { stats.gpuStamps.Release(); }

PerfLine SummariseWindow(const PerfStats& stats, double now, int width, int height, float renderScale) {
    PerfLine line;
    line.pluginName = PluginName();
    line.width = width;
    line.height = height;
    line.renderScale = renderScale;
    line.fps = double(stats.frames) / std::max(now - stats.windowStart, 0.001);
    line.gpuAverage = stats.gpuSamples > 0 ? stats.gpuSum / stats.gpuSamples : -1.0;
    line.gpuMax = stats.gpuMax;
    line.cpuAverage = stats.cpuSum / std::max(stats.frames, 1);
    line.cpuMax = stats.cpuMax;
    return line;
}

std::string FormatPerfLine(const PerfLine& line) {
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &line.localTime);
    const std::string name = line.pluginName.substr(0, 16);
    static const char kFormat[] =
        "%s  %-16s  %5dx%-5d scale %3.0f%%  %5.1f fps  gpu %6.2f ms (max %6.2f)  cpu %5.2f ms (max %5.2f)\n";
    const auto print = [&](char* out, size_t size) {
        return std::snprintf(out, size, kFormat, when, name.c_str(), line.width, line.height,
                             double(line.renderScale) * 100.0, line.fps, line.gpuAverage, line.gpuMax,
                             line.cpuAverage, line.cpuMax);
    };
    const int length = print(nullptr, 0);
    if (length <= 0) return std::string();
    std::string text(size_t(length) + 1, '\0');
    print(text.data(), text.size());
    text.resize(size_t(length));
    return text;
}

void SetPerfClockForTesting(MonotonicClock clock) { gClock = clock; }

void SetPerfFoldersForTesting(std::optional<std::vector<std::string>> folders) { gFolders = std::move(folders); }

void ResetPerfSwitchForTesting() {
    std::lock_guard<std::mutex> lock(gSwitchMutex);
    gSwitch = PerfSwitch();
}

}  // namespace diagnostics
