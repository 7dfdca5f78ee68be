#include "StressSupport.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "host/GLNameCensus.h"

namespace vqstress {

Memory Measure() {
    Memory memory;
    const struct mallinfo2 info = mallinfo2();
    memory.heap = (long long)(info.uordblks + info.hblkhd);
    long long pages = 0, residentPages = 0;
    std::ifstream("/proc/self/statm") >> pages >> residentPages;
    memory.resident = residentPages * (long long)sysconf(_SC_PAGESIZE);
    const ffglhost::GLNameCensus census = ffglhost::GLNameCensus::Capture();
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
    if (quarter == 0) return 0.0;
    const long long early = *std::min_element(samples_.begin(), samples_.begin() + long(quarter));
    const long long late = *std::min_element(samples_.end() - long(quarter), samples_.end());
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
        for (int c = 0; c < 3; ++c) valid = valid && p[c] <= p[3] + kSlack;
        if (!valid) {
            char text[160];
            std::snprintf(text, sizeof text, "pixel %zu is (%g, %g, %g, %g)", i / 4, p[0], p[1], p[2], p[3]);
            return text;
        }
    }
    return {};
}

int ParamIndex(const ffglhost::PluginLibrary& plugin, const std::string& name) {
    for (uint32_t i = 0; i < plugin.NumParameters(); ++i) {
        const char* candidate = plugin.ParameterName(i);
        if (candidate && name == candidate) return int(i);
    }
    return -1;
}

StressInstance::StressInstance(const ffglhost::PluginLibrary& plugin, int width, int height, int viewportWidth,
                               int viewportHeight)
    : plugin_(plugin),
      host_(plugin),
      output_(ffglhost::HostFramebuffer::Create(width, height, nullptr, ffglhost::ColourFormat::Rgba32F)),
      viewportWidth_(viewportWidth < 0 ? width : viewportWidth),
      viewportHeight_(viewportHeight < 0 ? height : viewportHeight) {
    output_.Bind();
    instance_ = host_.Instantiate({0, 0, uint32_t(viewportWidth_), uint32_t(viewportHeight_)});
    ffglhost::HostFramebuffer::Unbind();
}

StressInstance::~StressInstance() {
    if (instance_) {
        output_.Bind();
        host_.Deinstantiate(instance_);
        ffglhost::HostFramebuffer::Unbind();
    }
    output_.Release();
    for (const std::string& violation : host_.violations()) ADD_FAILURE() << violation;
}

void StressInstance::SetViewport(int width, int height, bool resize) {
    viewportWidth_ = width;
    viewportHeight_ = height;
    if (resize) {
        output_.Bind();
        host_.Resize(instance_, {0, 0, uint32_t(std::max(0, width)), uint32_t(std::max(0, height))});
        ffglhost::HostFramebuffer::Unbind();
    }
}

uint32_t StressInstance::Set(const std::string& name, float value) {
    const int index = ParamIndex(plugin_, name);
    EXPECT_GE(index, 0) << "no parameter " << name;
    return index < 0 ? ffgl::kFail : plugin_.SetParameter(instance_, uint32_t(index), value);
}

uint32_t StressInstance::Frame(const std::vector<FFGLTextureStruct>& inputs, const std::string& what) {
    output_.Bind();
    output_.Clear(0.0f, 0.0f, 0.0f, 0.0f);
    glViewport(0, 0, viewportWidth_, viewportHeight_);
    const uint32_t result = host_.Process(instance_, inputs, output_.fbo());
    lastOutput_ = output_.ReadPixelsFloat();
    ffglhost::HostFramebuffer::Unbind();
    for (const std::string& violation : TakeViolations()) ADD_FAILURE() << what << ": " << violation;
    if (result == ffgl::kSuccess) {
        const std::string invalid = InvalidPremultiplied(lastOutput_);
        EXPECT_TRUE(invalid.empty()) << what << ": " << invalid;
    } else {
        for (float value : lastOutput_)
            if (value != 0.0f) {
                ADD_FAILURE() << what << ": a failed frame drew";
                break;
            }
    }
    return result;
}

std::vector<std::string> StressInstance::TakeViolations() {
    std::vector<std::string> violations = host_.violations();
    host_.clearViolations();
    return violations;
}

}  // namespace vqstress
