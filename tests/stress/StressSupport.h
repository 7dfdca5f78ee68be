// What the stress tests measure and how they drive the plugin: process memory
// and live GL objects before and after, and a host that checks every call and
// every output pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/CheckedHost.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/PluginLibrary.h"

namespace vqstress {

struct Memory {
    long long heap = 0;      // bytes in use by malloc (main arena and mapped blocks)
    long long resident = 0;  // resident set, bytes
    long long glObjects = 0; // live GL names of every kind in the current context
};
Memory Measure();

// Heap in use after each cycle. Driver caches make it swing by hundreds of
// kilobytes either way; a leak shows as a floor that keeps rising, so growth
// is the lowest figure of the last quarter less that of the first, per cycle
// between them.
class HeapTrend {
public:
    // Room for every sample, so the samples themselves do not count.
    void Reserve(size_t cycles) { samples_.reserve(cycles); }
    void Sample();
    double GrowthPerCycle() const;

private:
    std::vector<long long> samples_;
};

// Prints one line of figures for the CI log.
void Report(const char* what, long long cycles, long long frames, const Memory& before, const Memory& after,
            const HeapTrend& trend);

// Every output pixel finite, each channel in 0..1 and rgb at most alpha (a
// little slack for float rounding). Empty when so; else where it is not.
std::string InvalidPremultiplied(const std::vector<float>& pixels);

// The parameter's index by exact name, or -1.
int ParamIndex(const ffglhost::PluginLibrary& plugin, const std::string& name);

// One instance on the shared context drawing into a float host framebuffer,
// so NaN and out-of-range values stay visible. The host viewport may be set
// larger than the framebuffer: the plugin then works at that size while only
// the framebuffer's pixels are drawn.
class StressInstance {
public:
    // A framebuffer of width × height; the instance is made with that
    // viewport, or with viewportWidth × viewportHeight when given.
    StressInstance(const ffglhost::PluginLibrary& plugin, int width, int height, int viewportWidth = -1,
                   int viewportHeight = -1);
    ~StressInstance();
    StressInstance(const StressInstance&) = delete;
    StressInstance& operator=(const StressInstance&) = delete;

    bool ok() const { return instance_ != nullptr; }
    FFInstanceID instance() const { return instance_; }

    // The host's viewport for the frames that follow, and optionally a resize call.
    void SetViewport(int width, int height, bool resize);
    uint32_t Set(const std::string& name, float value);
    // One frame; the output is checked unless the frame failed, in which case
    // the framebuffer must be as cleared. Failures are reported with `what`.
    uint32_t Frame(const std::vector<FFGLTextureStruct>& inputs, const std::string& what);
    uint32_t Frame(const ffglhost::InputTexture& input, const std::string& what) {
        return Frame(std::vector<FFGLTextureStruct>{input.descriptor()}, what);
    }
    // Violations of the host contract so far (GL errors, state left changed).
    std::vector<std::string> TakeViolations();

    const ffglhost::PluginLibrary& plugin() const { return plugin_; }
    const std::vector<float>& lastOutput() const { return lastOutput_; }

private:
    const ffglhost::PluginLibrary& plugin_;
    ffglhost::CheckedHost host_;
    ffglhost::HostFramebuffer output_;
    FFInstanceID instance_ = nullptr;
    int viewportWidth_, viewportHeight_;
    std::vector<float> lastOutput_;
};

}  // namespace vqstress
