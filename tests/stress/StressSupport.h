// What the stress tests measure and how they drive the plugin: process memory
// and live GL objects before and after, and a host that checks every call and
// every output pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"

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

// The host's plugin session on the shared context, drawing into a float host
// framebuffer so NaN and out-of-range values stay visible. Every frame's
// output is checked, and contract violations fail the test.
class StressInstance : public ffglhost::PluginSession {
public:
    // A framebuffer of width × height; the instance is made with that
    // viewport, or with viewportWidth × viewportHeight when given.
    StressInstance(const ffglhost::PluginLibrary& plugin, int width, int height, int viewportWidth = -1,
                   int viewportHeight = -1);
    ~StressInstance() override;

    uint32_t Set(const std::string& name, float value);
    // One frame; the output is checked unless the frame failed, in which case
    // the framebuffer must be as cleared. Failures are reported with `what`.
    uint32_t Frame(const std::vector<FFGLTextureStruct>& inputs, const std::string& what);
    uint32_t Frame(const ffglhost::InputTexture& input, const std::string& what) {
        return Frame(std::vector<FFGLTextureStruct>{input.descriptor()}, what);
    }
    const std::vector<float>& lastOutput() const { return lastOutput_; }

private:
    std::vector<float> lastOutput_;
};

}  // namespace vqstress
