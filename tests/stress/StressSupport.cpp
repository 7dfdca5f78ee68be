/*
 * Takes the measurements and makes the per-frame checks that the stress tests rest on. Heap,
 * resident pages and GL names are read as a snapshot, while a separate series of heap samples
 * yields a growth rate. Each frame goes through the base session, is read back as floats and is
 * then judged by its result code, with problems recorded as test failures instead of being
 * returned.
 */
#include "StressSupport.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "host/core/GLNameCensus.h"

namespace vqstress {

Memory Measure() {
    Memory memory;
    // The heap is read before the file stream and the census are created, so their own allocations
    // stay out of the figure.
    const struct mallinfo2 info = mallinfo2();
    memory.heap = (long long)(info.uordblks + info.hblkhd);
    long long pages = 0, residentPages = 0;
    std::ifstream("/proc/self/statm") >> pages >> residentPages;
    memory.resident = residentPages * (long long)sysconf(_SC_PAGESIZE);
    const ffglhost::GLNameCensus census = ffglhost::GLNameCensus::Capture();
    // Kinds are walked by number up to TransformFeedback; an enumerator placed after it would not
    // be counted.
    for (int kind = 0; kind <= int(ffglhost::GLObjectKind::TransformFeedback); ++kind)
        memory.glObjects += (long long)census.names(ffglhost::GLObjectKind(kind)).size();
    return memory;
}

void HeapTrend::Sample() {
    const struct mallinfo2 info = mallinfo2();
    samples_.push_back((long long)(info.uordblks + info.hblkhd));
}

double HeapTrend::GrowthPerCycle() const {
    const size_t n = samples_.size(), quarter = n / 4;
    // Fewer than four samples give no quarter to compare, so the growth reads as 0, as it does for
    // an empty trend.
    if (quarter == 0) return 0.0;
    const long long early = *std::min_element(samples_.begin(), samples_.begin() + long(quarter));
    const long long late = *std::min_element(samples_.end() - long(quarter), samples_.end());
    // The divisor is the distance between the starts of the two windows: with 60 samples the
    // quarter is 15, the windows start at 0 and 45, and the difference is spread over 45 cycles.
    return double(late - early) / double(n - quarter);
}

void Report(const char* what, long long cycles, long long frames, const Memory& before, const Memory& after,
            const HeapTrend& trend) {
    std::printf(
        "[stress] %s: %lld cycles, %lld frames; heap %lld -> %lld bytes (floor %+.1f per cycle); resident %lld -> "
        "%lld KiB (%+lld); GL objects %lld -> %lld\n",
        what, cycles, frames, before.heap, after.heap, trend.GrowthPerCycle(), before.resident / 1024,
        after.resident / 1024, (after.resident - before.resident) / 1024, before.glObjects, after.glObjects);
    std::fflush(stdout);
}

std::string InvalidPremultiplied(const std::vector<float>& pixels) {
    constexpr float kSlack = 1e-5f;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const float* p = &pixels[i];
        bool valid = true;
        for (int c = 0; c < 4; ++c) valid = valid && std::isfinite(p[c]) && p[c] >= -kSlack && p[c] <= 1.0f + kSlack;
        // Colour is held to its own alpha, so (0.6, 0, 0, 0.5) fails although each channel lies
        // within 0..1.
        for (int c = 0; c < 3; ++c) valid = valid && p[c] <= p[3] + kSlack;
        if (!valid) {
            char text[160];
            std::snprintf(text, sizeof text, "pixel %zu is (%g, %g, %g, %g)", i / 4, p[0], p[1], p[2], p[3]);
            return text;
        }
    }
    return {};
}

namespace {

ffglhost::SessionSetup Setup(int width, int height, int viewportWidth, int viewportHeight) {
    ffglhost::SessionSetup setup;
    setup.width = width;
    setup.height = height;
    setup.format = ffglhost::ColourFormat::Rgba32F;
    setup.viewportWidth = viewportWidth;
    setup.viewportHeight = viewportHeight;
    return setup;
}

}  // namespace

StressInstance::StressInstance(const ffglhost::PluginLibrary& plugin, int width, int height, int viewportWidth,
                               int viewportHeight)
    : ffglhost::PluginSession(plugin, Setup(width, height, viewportWidth, viewportHeight)) {}

StressInstance::~StressInstance() {
    // Ending comes first, so that violations recorded while the session ends are still reported
    // below.
    End();
    for (const std::string& violation : violations()) ADD_FAILURE() << violation;
}

uint32_t StressInstance::Set(const std::string& name, float value) {
    // A missing name is recorded as a failure, but the call still goes ahead and its answer is
    // returned.
    EXPECT_GE(ffglhost::ParameterIndex(plugin(), name), 0) << "no parameter " << name;
    return ffglhost::PluginSession::Set(name, value);
}

uint32_t StressInstance::Frame(const std::vector<FFGLTextureStruct>& inputs, const std::string& what) {
    const uint32_t result = ffglhost::PluginSession::Frame(inputs);
    lastOutput_ = ReadPixelsFloat();
    for (const std::string& violation : TakeViolations()) ADD_FAILURE() << what << ": " << violation;
    if (result == ffgl::kSuccess) {
        const std::string invalid = InvalidPremultiplied(lastOutput_);
        EXPECT_TRUE(invalid.empty()) << what << ": " << invalid;
    } else {
        // The comparison with zero is exact and NaN also counts as drawn; one failure per frame is
        // enough, so the scan stops there.
        for (float value : lastOutput_)
            if (value != 0.0f) {
                ADD_FAILURE() << what << ": a failed frame drew";
                break;
            }
    }
    return result;
}

}  // namespace vqstress
