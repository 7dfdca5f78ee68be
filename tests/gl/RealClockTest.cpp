// The plugin on the clock VJs run: the wall clock, counted from instantiation.
// Every other GL test sets FX_DEMO_CLOCK, read once per process, so this one
// is a process of its own that clears it before the plugin first ticks.
//
// The effect's time is read off its picture (host/windows/EffectTimeFit.h,
// which the Windows host uses for the same check under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/CheckedHost.h"
#include "host/core/GLContext.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"
#include "host/windows/EffectTimeFit.h"

namespace {

using Clock = std::chrono::steady_clock;
using ffglhost::HostFramebuffer;

using namespace clockfit;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class RealClock : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("FX_DEMO_CLOCK");
        std::string error;
        context = ffglhost::GLContext::Create(&error);
        ASSERT_TRUE(context) << error;
        context->MakeCurrent();
        plugin = ffglhost::PluginLibrary::Load(VQ_PLUGIN_PATH, &error);
        ASSERT_TRUE(plugin) << error;
    }

    std::unique_ptr<ffglhost::GLContext> context;
    std::unique_ptr<ffglhost::PluginLibrary> plugin;
};

TEST_F(RealClock, EffectTimeFollowsTheWallClockFromInstantiation) {
    ffglhost::CheckedHost host(*plugin);
    const std::vector<uint8_t> black(size_t(kWidth) * kHeight * 4, 0);
    std::vector<uint8_t> opaque = black;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(opaque.data(), kWidth, kHeight);
    HostFramebuffer output = HostFramebuffer::Create(kWidth, kHeight, nullptr, ffglhost::ColourFormat::Rgba32F);
    ASSERT_TRUE(output.valid());
    output.Bind();

    const Clock::time_point beforeInstance = Clock::now();
    FFInstanceID instance = host.Instantiate({0, 0, kWidth, kHeight});
    const Clock::time_point afterInstance = Clock::now();
    ASSERT_NE(instance, nullptr);
    for (const auto& [name, value] : kSettings) {
        uint32_t index = 0;
        while (index < plugin->NumParameters() && std::string(plugin->ParameterName(index)) != name) ++index;
        ASSERT_EQ(plugin->SetParameter(instance, index, value), ffgl::kSuccess) << name;
    }

    // The clock ticks as the frame call begins, so a frame's time lies
    // between the start of its call and its end. The waits are no multiples of
    // the period, so a clock that stood still or ran at another rate would
    // land outside the window of a later frame.
    struct Frame {
        Clock::time_point start, end;
        double measured;  // effect time modulo the period
    };
    std::vector<Frame> frames;
    for (double wait : {0.0, 0.3, 0.75, 0.4}) {
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        // The wall clock ignores the host's time; the demo clock would show 1000 s.
        plugin->SetTime(instance, 1000.0);
        output.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        Frame frame;
        frame.start = Clock::now();
        ASSERT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
        frame.end = Clock::now();
        frame.measured = EffectTime(output.ReadPixelsFloat());
        frames.push_back(frame);
    }
    // From instantiation: the clock started while the instance was made.
    const Frame& first = frames.front();
    EXPECT_TRUE(FitsModuloPeriod(first.measured, Seconds(first.start - afterInstance),
                                 Seconds(first.end - beforeInstance), kTolerance))
        << "first frame's time " << first.measured << " s";
    // Between frames: windows as narrow as the frame calls.
    for (size_t i = 1; i < frames.size(); ++i) {
        const double advanced = std::fmod(frames[i].measured - frames[i - 1].measured + kPeriod, kPeriod);
        const double earliest = Seconds(frames[i].start - frames[i - 1].end);
        const double latest = Seconds(frames[i].end - frames[i - 1].start);
        EXPECT_TRUE(FitsModuloPeriod(advanced, earliest, latest, kTolerance))
            << "frame " << i << ": the effect's time advanced " << advanced << " s modulo " << kPeriod
            << " s, the wall clock between " << earliest << " and " << latest << " s";
        std::printf("[real clock] frame %zu: effect time advanced %.4f s (mod %.4f), wall clock %.4f .. %.4f s\n", i,
                    advanced, kPeriod, earliest, latest);
    }
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    output.Release();
    input.Release();
}

}  // namespace
