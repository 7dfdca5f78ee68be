// The plugin on the clock VJs run: the wall clock, counted from instantiation.
// Every other GL test sets FX_DEMO_CLOCK, read once per process, so this one
// is a process of its own that clears it before the plugin first ticks.
//
// The effect's time is read off its picture: on black, with no bend and full
// split, green is 0.0525 × band, where band = smoothstep(0.2, 1, |sin(3.1 v +
// 0.7 × Speed × time)|) at height v. Fitting the phase of that pattern gives
// time modulo π / (0.7 × Speed), to a fraction of a millisecond on a float
// framebuffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/CheckedHost.h"
#include "host/GLContext.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/PluginLibrary.h"

namespace {

using Clock = std::chrono::steady_clock;
using ffglhost::HostFramebuffer;

constexpr int kWidth = 128, kHeight = 64;  // landscape keeps the fields small and frames quick
constexpr float kSpeed = 0.5f;  // a period of about 9 s: no frame window spans it
constexpr double kPi = 3.14159265358979;
const double kPhasePerSecond = 0.7 * kSpeed;
const double kPeriod = kPi / kPhasePerSecond;  // |sin| repeats every π

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// True when some whole number of periods added to `measured` lands in
// [earliest, latest], give or take `tolerance`.
bool FitsModuloPeriod(double measured, double earliest, double latest, double tolerance) {
    for (double k = std::floor((earliest - tolerance - measured) / kPeriod); measured + k * kPeriod <= latest + tolerance;
         k += 1.0)
        if (measured + k * kPeriod >= earliest - tolerance) return true;
    return false;
}

// The phase in [0, π) whose band pattern fits the picture's green column best.
double FitPhase(const std::vector<float>& green) {
    double best = 0.0, bestError = 1e30;
    for (double phase = 0.0; phase < kPi; phase += 2e-5) {
        double error = 0.0;
        for (int row = 0; row < kHeight && error < bestError; ++row) {
            const float v = (float(row) + 0.5f) / float(kHeight);
            const float predicted = 0.0525f * Smoothstep(0.2f, 1.0f, std::fabs(std::sin(v * 3.1f + float(phase))));
            error += double(green[size_t(row)] - predicted) * double(green[size_t(row)] - predicted);
        }
        if (error < bestError) bestError = error, best = phase;
    }
    return best;
}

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
    const std::pair<const char*, float> settings[] = {{"Amp", 0.0f},       {"Split", 1.0f},     {"Darken", 0.0f},
                                                      {"Speed", kSpeed},   {"Studio_3D", 0.0f}, {"Volume_3D", 0.0f},
                                                      {"Mix", 1.0f},       {"Debris", 0.0f}};
    for (const auto& [name, value] : settings) {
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
        const std::vector<float> pixels = output.ReadPixelsFloat();
        std::vector<float> green(kHeight);
        for (int row = 0; row < kHeight; ++row) green[size_t(row)] = pixels[size_t(row) * kWidth * 4 + 1];
        frame.measured = FitPhase(green) / kPhasePerSecond;
        frames.push_back(frame);
    }
    constexpr double kTolerance = 0.002;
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
