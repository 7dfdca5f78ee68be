// The effect's picture through the built plugin, checked against the same
// formulas computed here on the CPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GLTestSupport.h"
#include "PluginSession.h"
#include "host/core/InputTexture.h"
#include "host/media/Png.h"

namespace {

using ffglhost::InputTexture;
using vqtest::PluginSession;

// The width also bounds the ramp: its last column is 40 + 2 * 95 = 230. Beyond 108 columns RampAt
// would wrap past 255 and the ramp would no longer be linear.
constexpr int kWidth = 96, kHeight = 54;

// A horizontal grey ramp, opaque: bilinear sampling of it is exact, so the
// CPU can say what any shifted read must return.
uint8_t RampAt(int x) { return uint8_t(40 + 2 * x); }

std::vector<uint8_t> Ramp() {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kWidth + x) * 4];
            p[0] = p[1] = p[2] = RampAt(x);
            p[3] = 255;
        }
    return pixels;
}

// The ramp read at u (0..1 across the picture), clamped to the picture.
double RampRead(double u) {
    // Texel centres sit at half steps, hence the 0.5: the centre of pixel 10 is u = 10.5 / 96,
    // which gives texel 10 and the value 60 / 255. Reads past either side hold the edge column's
    // value.
    const double texel = std::clamp(u * kWidth - 0.5, 0.0, double(kWidth - 1));
    return (40.0 + 2.0 * texel) / 255.0;
}

// The same curve as GLSL's smoothstep; a and b must differ. With the edges 0.2 and 1.0, an x of
// 0.6 gives t = 0.5 and a result of 0.5.
double Smoothstep(double a, double b, double x) {
    const double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// These must equal the plugin's own defaults, because the defaults test sends no parameters and
// compares with Params().
struct Params {
    double amp = 0.5, freq = 8.0, split = 0.6, speed = 1.0, darken = 0.65;
};

// The effect's colour at pixel (x, y) at effect time t, straight, opaque input.
void Expected(const Params& p, int x, int y, float t, double rgb[3]) {
    const double u = (x + 0.5) / kWidth, v = (y + 0.5) / kHeight;
    const double time = double(t);
    // The band depends on the row and the time only. Where the sine's magnitude is 0.2 or less it
    // is 0, which removes bend, split and tint together.
    const double band = Smoothstep(0.2, 1.0, std::fabs(std::sin(v * 3.1 + time * p.speed * 0.7)));
    const double w = std::sin(v * p.freq * 6.0 + time * p.speed * 3.0) * std::sin(v * p.freq * 1.7 - time * p.speed);
    // With the defaults the bend reaches at most 0.5 * 0.06 = 0.03 of the width, about 2.9 pixels,
    // and the split below at most 0.015, about 1.4 pixels each way.
    const double dx = w * p.amp * 0.06 * band;
    const double sp = p.split * 0.025 * band;
    const double c[3] = {RampRead(u + dx + sp), RampRead(u + dx), RampRead(u + dx - sp)};
    const double tint[3] = {0.0, 0.35, 0.4};
    // Default darkening keeps 1 - 0.65 * 0.6 = 0.61 of the colour. The tint adds nothing to red
    // and at most 0.4 * 0.6 * 0.15 = 0.036 to blue.
    for (int k = 0; k < 3; ++k)
        rgb[k] = std::clamp(c[k] * (1.0 - p.darken * 0.6) + tint[k] * band * p.split * 0.15, 0.0, 1.0);
}

// In premultiplied colour no channel may exceed alpha. A failed ASSERT returns from this helper
// only, so the calling test carries on.
void ExpectValidPremultiplied(const std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i < pixels.size(); i += 4)
        ASSERT_TRUE(pixels[i] <= pixels[i + 3] && pixels[i + 1] <= pixels[i + 3] && pixels[i + 2] <= pixels[i + 3])
            << "pixel " << i / 4;
}

class Quillorine : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::SharedContext();
        const std::vector<uint8_t> pixels = Ramp();
        input = InputTexture::Create(pixels.data(), kWidth, kHeight);
    }
    void TearDown() override { input.Release(); }

    InputTexture input;
};

TEST_F(Quillorine, DefaultsBendAndSplitTheChannels) {
    PluginSession session(kWidth, kHeight);
    ASSERT_TRUE(session.ok());
    const float t = 2.25f;
    const std::vector<uint8_t> drawn = session.Render(input, t);
    // Written before the checks, so the picture is there to look at when one of them fails.
    ffglhost::WritePngRGBA(vqtest::ArtifactPath("quillorine-defaults.png"), kWidth, kHeight, drawn.data(), true);
    ExpectValidPremultiplied(drawn);

    int split = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            double rgb[3];
            Expected(Params(), x, y, t, rgb);
            const uint8_t* p = &drawn[(size_t(y) * kWidth + x) * 4];
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(p[k], rgb[k] * 255.0, 2.0) << "pixel " << x << "," << y << " channel " << k;
            ASSERT_EQ(p[3], 255);
            split += std::abs(int(p[0]) - int(p[2])) > 4;
        }
    EXPECT_GT(split, kWidth * kHeight / 4) << "red and blue should come from different places in the strong bands";
}

TEST_F(Quillorine, NoBendNoSplitOnlyDarkens) {
    PluginSession session(kWidth, kHeight);
    // Amp 0 removes the bend, Split 0 both the channel offset and the tint, and Darken 1 leaves 1
    // - 0.6 = 0.4 of the input: 16 in the first column, 92 in the last.
    session.Set("Amp", 0.0f);
    session.Set("Split", 0.0f);
    session.Set("Darken", 1.0f);
    const std::vector<uint8_t> drawn = session.Render(input, 1.0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &drawn[(size_t(y) * kWidth + x) * 4];
            for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[k], RampAt(x) * 0.4, 1.0) << x << "," << y;
            ASSERT_EQ(p[3], 255);
        }
}

TEST_F(Quillorine, SpeedZeroStandsStill) {
    PluginSession session(kWidth, kHeight);
    session.Set("Speed", 0.0f);
    session.Set("Amp", 1.0f);
    const std::vector<uint8_t> early = session.Render(input, 1.0);
    const std::vector<uint8_t> late = session.Render(input, 7.5);
    EXPECT_EQ(early, late);

    // The counterpart at default speed: without it, an effect that never moved would pass the
    // comparison above.
    PluginSession moving(kWidth, kHeight);
    moving.Set("Amp", 1.0f);
    EXPECT_NE(moving.Render(input, 1.0), moving.Render(input, 7.5));
}

TEST_F(Quillorine, MixZeroGivesTheInputBackAsValidColour) {
    // A premultiplied input with colour above its alpha: the effect's guard
    // must hand back valid premultiplied colour.
    std::vector<uint8_t> pixels = Ramp();
    // The ramp passes 128 from column 45 on (40 + 2 * 45 = 130), so the picture holds both valid
    // and excessive colour.
    for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = 128;
    InputTexture loud = InputTexture::Create(pixels.data(), kWidth, kHeight);
    PluginSession session(kWidth, kHeight);
    session.Set("Mix", 0.0f);
    session.Set("Amp", 1.0f);
    const std::vector<uint8_t> drawn = session.Render(loud, 3.0);
    ExpectValidPremultiplied(drawn);
    for (size_t i = 0; i < drawn.size(); i += 4) {
        ASSERT_NEAR(drawn[i + 3], 128, 1);
        // A ramp value of 60 must come back as 60, while 230 is cut to the alpha, 128.
        ASSERT_NEAR(drawn[i], std::min<int>(pixels[i], 128), 1) << "pixel " << i / 4;
    }
    loud.Release();
}

}  // namespace
