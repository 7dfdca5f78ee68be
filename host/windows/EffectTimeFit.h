// Reading the effect's time off its picture, for the checks of the clock VJs
// run (the wall clock, counted from instantiation) on Linux and under Wine.
//
// On black, with no bend and full split, green is 0.0525 × band, where band =
// smoothstep(0.2, 1, |sin(3.1 v + 0.7 × Speed × time)|) at height v. Fitting
// the phase of that pattern gives time modulo π / (0.7 × Speed), to a
// fraction of a millisecond on a float framebuffer.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace clockfit {

constexpr int kWidth = 128, kHeight = 64;  // landscape keeps the fields small and frames quick
constexpr float kSpeed = 0.5f;             // a period of about 9 s: no frame window spans it
constexpr double kPi = 3.14159265358979;
constexpr double kPhasePerSecond = 0.7 * kSpeed;
constexpr double kPeriod = kPi / kPhasePerSecond;  // |sin| repeats every π
constexpr double kTolerance = 0.002;               // seconds

// The parameter values that make the picture the pattern above.
inline const std::pair<const char*, float> kSettings[] = {
    {"Amp", 0.0f},       {"Split", 1.0f},     {"Darken", 0.0f}, {"Speed", kSpeed},
    {"Studio_3D", 0.0f}, {"Volume_3D", 0.0f}, {"Mix", 1.0f},    {"Debris", 0.0f}};

inline float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// True when some whole number of periods added to `measured` lands in
// [earliest, latest], give or take `tolerance`.
inline bool FitsModuloPeriod(double measured, double earliest, double latest, double tolerance) {
    for (double k = std::floor((earliest - tolerance - measured) / kPeriod); measured + k * kPeriod <= latest + tolerance;
         k += 1.0)
        if (measured + k * kPeriod >= earliest - tolerance) return true;
    return false;
}

// The phase in [0, π) whose band pattern fits the picture's green column best.
inline double FitPhase(const std::vector<float>& green) {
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

// The effect's time modulo the period, from RGBA float pixels of kWidth ×
// kHeight, bottom row first.
inline double EffectTime(const std::vector<float>& pixels) {
    std::vector<float> green(kHeight);
    for (int row = 0; row < kHeight; ++row) green[size_t(row)] = pixels[size_t(row) * kWidth * 4 + 1];
    return FitPhase(green) / kPhasePerSecond;
}

}  // namespace clockfit
