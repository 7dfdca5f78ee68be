#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/Keyframes.h"

namespace {

using ffglhost::Keyframe;
using ffglhost::ValueTrack;

// Between keys the value is interpolated: 3.0 s lies halfway from 1.0 at 2 s to 0.5 at 4 s and
// gives 0.75. Outside the keys the nearest one holds, so -1 s gives the first value and 9 s the
// last.
TEST(Keyframes, LinearAtBetweenAndBeyondKeys) {
    const ValueTrack track({{1.0, 0.0f}, {2.0, 1.0f}, {4.0, 0.5f}}, false);
    const struct {
        double time;
        float value;
    } cases[] = {
        {0.0, 0.0f},   {1.0, 0.0f},  {1.25, 0.25f}, {2.0, 1.0f},
        {3.0, 0.75f},  {4.0, 0.5f},  {9.0, 0.5f},   {-1.0, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(track.At(c.time), c.value) << "at " << c.time << " s";
    EXPECT_TRUE(track.animated());
}

TEST(Keyframes, SteppedHoldsUntilTheNextKey) {
    const ValueTrack track({{0.0, 3.0f}, {1.0, 7.0f}}, true);
    EXPECT_EQ(track.At(0.0), 3.0f);
    EXPECT_EQ(track.At(0.999), 3.0f);
    EXPECT_EQ(track.At(1.0), 7.0f);
    EXPECT_EQ(track.At(5.0), 7.0f);
}

TEST(Keyframes, OneValueIsConstant) {
    const ValueTrack track({{0.0, 0.4f}}, false);
    EXPECT_FALSE(track.animated());
    EXPECT_FLOAT_EQ(track.At(100.0), 0.4f);
}

TEST(Keyframes, SplitsListsAndRejectsMalformedOnes) {
    std::string error;
    const auto plain = ffglhost::SplitKeyframes("Leaf Paper", &error);
    ASSERT_TRUE(plain);
    ASSERT_EQ(plain->size(), 1u);
    EXPECT_EQ((*plain)[0].value, "Leaf Paper");

    const auto keys = ffglhost::SplitKeyframes("0@0,1@2.5,Sand Dust@3", &error);
    ASSERT_TRUE(keys) << error;
    ASSERT_EQ(keys->size(), 3u);
    EXPECT_EQ((*keys)[1].value, "1");
    EXPECT_DOUBLE_EQ((*keys)[1].time, 2.5);
    EXPECT_EQ((*keys)[2].value, "Sand Dust");

    for (const char* bad : {"1@", "@1", "1@x", "0@0,1", "0@1,1@1", "0@2,1@1", "0@0,,1@1", "1@nan"}) {
        error.clear();
        EXPECT_FALSE(ffglhost::SplitKeyframes(bad, &error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

}  // namespace
