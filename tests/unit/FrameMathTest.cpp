#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "pipeline/FrameMath.h"

namespace {

using namespace pipeline;

TEST(FrameMath, FieldHeightFollowsTheViewportAspect) {
    struct Case {
        uint32_t w, h;
        int expected;
    };
    // Width 0 counts as 1; tall outputs stop at twice the field width.
    const Case cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {0, 1080, 960},     {1920, 0, 16},
                          {640, 360, 270},   {4000, 100, 16},   {0, 0, 480},        {30, 1080, 960},
                          {1, 4096, 960},    {4096, 1, 16},     {540, 1080, 960},   {541, 1080, 958},
                          {1, 4294967295u, 960}};
    for (const Case& c : cases) EXPECT_EQ(FieldHeight(c.w, c.h, 16384), c.expected) << c.w << "x" << c.h;
    // A context whose textures are smaller than the bound caps the rows too.
    EXPECT_EQ(FieldHeight(30, 1080, 512), 512);
}

TEST(FrameMath, RoundingSaturatesWhatAHostMaySend) {
    EXPECT_EQ(RoundHalfAway(2.5), 3);
    EXPECT_EQ(RoundHalfAway(-2.5), -3);
    EXPECT_EQ(RoundHalfAway(1e30), INT_MAX);
    EXPECT_EQ(RoundHalfAway(-1e30), -INT_MAX);
    EXPECT_EQ(RoundHalfAway(std::nan("")), 0);
}

TEST(FrameMath, RenderScale) {
    struct Case {
        bool hasParameter;
        float value;
        int w, h;
        float expected;
    };
    const Case cases[] = {
        {true, 0.0f, 3840, 2160, 1.0f},    // Auto: exactly 4K keeps full size
        {true, 0.0f, 5120, 2880, 0.75f},   // Auto above about 9.8 Mpx draws 4K worth
        {true, 0.0f, 7680, 4320, 0.5f},
        {true, 0.0f, 4096, 2160, 1.0f},    // c ≈ 0.968 is not below 0.92
        {true, 0.0f, 1, 1, 1.0f},
        {true, 1.0f, 7680, 4320, 1.0f},    // Full
        {true, 2.0f, 1920, 1080, 0.75f},   // 75%
        {true, 3.0f, 20, 20, 0.5f},        // 50%
        {true, 2.6f, 1920, 1080, 0.5f},    // rounds to 3
        {true, 9.0f, 1920, 1080, 1.0f},    // unknown option: Auto
        {false, 3.0f, 7680, 4320, 0.5f},   // no parameter: Auto
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(RenderScale(c.hasParameter, c.value, c.w, c.h), c.expected)
            << c.value << " at " << c.w << "x" << c.h;
}

TEST(FrameMath, ScaledSizeRoundsAndKeepsSixteen) {
    const ScaledSize threeQuarters = ScaleSize(1920, 1080, 0.75f);
    EXPECT_EQ(threeQuarters.width, 1440);
    EXPECT_EQ(threeQuarters.height, 810);
    const ScaledSize tiny = ScaleSize(20, 20, 0.5f);
    EXPECT_EQ(tiny.width, 16);
    EXPECT_EQ(tiny.height, 16);
    EXPECT_EQ(tiny.roundedHeight, 10);
    EXPECT_EQ(ScaleSize(5120, 2880, 0.75f).width, 3840);
    EXPECT_EQ(ScaleSize(5, 5, 0.5f).roundedHeight, 3);  // 2.5 rounds away from zero
}

TEST(FrameMath, FrameIntervalIsClamped) {
    struct Case {
        double last, now;
        float expected;
    };
    const Case cases[] = {
        {-1.0, 5.0, 1.0f / 60.0f},          // no previous frame
        {5.0, 5.0, 1.0f / 60.0f},           // time stood still
        {5.0, 4.0, 1.0f / 60.0f},           // time went back
        {5.0, 5.2, 1.0f / 15.0f},           // a 200 ms pause
        {5.0, 5.001, 1.0f / 240.0f},
        {5.0, 5.02, 0.02f},
    };
    for (const Case& c : cases) EXPECT_NEAR(FrameInterval(c.last, c.now), c.expected, 1e-6f) << c.last << " " << c.now;
}

TEST(FrameMath, SmoothingAndDecayScaleWithTheFrameInterval) {
    EXPECT_NEAR(EdgeKeep(0.8f, 1.0f / 60.0f), 0.72f, 1e-6f);
    EXPECT_NEAR(EdgeKeep(0.8f, 1.0f / 30.0f), 0.72f * 0.72f, 1e-5f);
    EXPECT_NEAR(DecayPerFrame(1.0f, 1.0f / 30.0f), 0.999f * 0.999f, 1e-6f);  // 1 is used as 0.999
    EXPECT_NEAR(DecayPerFrame(-0.5f, 1.0f / 60.0f), 0.0f, 1e-6f);
}

TEST(FrameMath, InertiaPrefilterAboveFourMillionScaledPixels) {
    EXPECT_TRUE(UseInertiaPrefilter(true, 3840, 2160));
    EXPECT_FALSE(UseInertiaPrefilter(true, 1920, 1080));
    EXPECT_FALSE(UseInertiaPrefilter(true, 2000, 2000));  // exactly 4,000,000 still filters per pixel
    EXPECT_TRUE(UseInertiaPrefilter(true, 2000, 2001));
    EXPECT_FALSE(UseInertiaPrefilter(false, 3840, 2160));
}

}  // namespace

// The physics step draws the interior and the edge strips separately: each
// texel exactly once, every interior texel at least `band` from every edge.
TEST(FrameMath, TheFieldEdgeSplitCoversEveryTexelOnce) {
    const int sizes[][3] = {{480, 270, 6}, {480, 16, 6}, {480, 12, 6}, {5, 3, 6}, {13, 13, 6}, {1, 1, 6}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1], band = size[2];
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const pipeline::FieldSplit split = pipeline::SplitFieldEdge(w, h, band);
        std::vector<int> covered(size_t(w) * size_t(h), 0);
        auto paint = [&](const pipeline::TexelRect& r, bool interior) {
            if (r.empty()) return;
            for (int y = r.y; y < r.y + r.height; ++y)
                for (int x = r.x; x < r.x + r.width; ++x) {
                    ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
                    ++covered[size_t(y) * size_t(w) + size_t(x)];
                    if (interior) {
                        EXPECT_TRUE(x >= band && y >= band && x < w - band && y < h - band);
                    }
                }
        };
        paint(split.interior, true);
        for (const pipeline::TexelRect& strip : split.edge) paint(strip, false);
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
        EXPECT_EQ(split.interior.empty(), w <= 2 * band || h <= 2 * band);
    }
}
