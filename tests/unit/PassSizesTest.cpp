// Sizes and small rules of the motion, history and effect-memory passes.
#include <gtest/gtest.h>

#include "pipeline/FrameMath.h"

namespace {

using namespace pipeline;

TEST(PassSizes, HistoryCoversTheWholeInputTextureUpToTheScaledOutput) {
    struct Case {
        int hardwareWidth, hardwareHeight;
        float renderScale;
        ScaledSize scaled;
        int width, height;
    };
    // At full scale the input texture's size is taken as it is, even where it exceeds the scaled
    // output (1088 rows against 1080). At a reduced scale each side is the smaller of the two. An
    // empty texture still gives 1x1.
    const Case cases[] = {
        {1920, 1088, 1.0f, {1920, 1080, 1080}, 1920, 1088},  // the whole allocated texture
        {1920, 1088, 0.5f, {960, 540, 540}, 960, 540},       // no larger than the reduced main pass
        {640, 360, 0.5f, {960, 540, 540}, 640, 360},
        {0, 0, 1.0f, {16, 16, 16}, 1, 1},
    };
    for (const Case& c : cases) {
        const PixelSize size = HistorySize(c.hardwareWidth, c.hardwareHeight, c.renderScale, c.scaled);
        EXPECT_EQ(size.width, c.width) << c.hardwareWidth << " at " << c.renderScale;
        EXPECT_EQ(size.height, c.height) << c.hardwareHeight << " at " << c.renderScale;
    }
}

// The threshold is linear, 0.14 - 0.11 * sensitivity: at 0.6 that is 0.14 - 0.066 = 0.074.
TEST(PassSizes, RevealThresholdFallsFromSensitivityZeroToOne) {
    EXPECT_FLOAT_EQ(RevealThreshold(0.0f), 0.14f);
    EXPECT_FLOAT_EQ(RevealThreshold(1.0f), 0.03f);
    EXPECT_FLOAT_EQ(RevealThreshold(0.6f), 0.074f);  // the parameter's default
}

TEST(PassSizes, EchoAndStateFollowTheViewportWithinFullHdWorthOfPixels) {
    struct Case {
        int w, h;
        float scale;
        int width, height;
    };
    // The budget is 1920 * 1080 = 2,073,600 pixels, compared after scaling. Above it both sides
    // shrink by sqrt(budget / pixels), which keeps the aspect: 2500x1000 has 2,500,000 pixels, so
    // 2276.8 and 910.7 are cut to 2276 and 910.
    const Case cases[] = {
        {3840, 2160, 0.5f, 1920, 1080},  // exactly the budget: no reduction
        {3840, 2160, 1.0f, 1920, 1080},  // reduced by 1 / sqrt(4)
        {7680, 4320, 0.5f, 1920, 1080},
        {2500, 1000, 1.0f, 2276, 910},   // both sides times 0.9107..., truncated
        {64, 36, 0.5f, 32, 18},
        {10, 5, 0.5f, 8, 8},             // at least 8
        {3, 3, 0.5f, 8, 8},              // 1.5 rounds to 2, raised to 8
    };
    for (const Case& c : cases) {
        // Both passes must give the same size, so one expected value serves for the two.
        const PixelSize echo = EchoSize(c.w, c.h, c.scale), state = StateSize(c.w, c.h, c.scale);
        EXPECT_EQ(echo.width, c.width) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(echo.height, c.height) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(state.width, c.width) << c.w << "x" << c.h << " at " << c.scale;
        EXPECT_EQ(state.height, c.height) << c.w << "x" << c.h << " at " << c.scale;
    }
}

TEST(PassSizes, PrePassKeepsLinesThenMeetsItsBudget) {
    struct Case {
        const char* what;
        // The third number is the rounded height before it is raised to at least 16.
        ScaledSize scaled;
        float scale;
        double budget;
        // 0 and 0 leave the size to be computed.
        int fixedWidth, fixedHeight;
        int width, height;
    };
    // The scale is first raised to keep 720 lines, but never above full size: 1080 lines at 0.5
    // would be 540, so 2/3 is used and 1920 becomes 1280. Then the budget applies: 1920x1080 is
    // twice 1,036,800, so both sides are multiplied by sqrt(0.5) and truncated to 1357x763. A
    // fixed size skips all of this, even the minimum of 8.
    const Case cases[] = {
        {"raised to 720 lines", {1920, 1080, 1080}, 0.5f, 1036800.0, 0, 0, 1280, 720},
        {"full size up to 720 lines", {1280, 720, 720}, 0.5f, 1036800.0, 0, 0, 1280, 720},
        {"half of 4K, then cut to the budget", {3840, 2160, 2160}, 0.5f, 1036800.0, 0, 0, 1357, 763},
        {"half of 4K within a larger budget", {3840, 2160, 2160}, 0.5f, 4000000.0, 0, 0, 1920, 1080},
        {"a budget below 4096 counts as 4096", {160, 90, 90}, 0.5f, 1000.0, 0, 0, 85, 48},
        // Hr (10) decides, not the raised H (16).
        {"the lower bound of the scaled size", {16, 16, 10}, 0.5f, 1036800.0, 0, 0, 16, 16},
        {"at least 8", {16, 4000, 4000}, 0.25f, 1036800.0, 0, 0, 8, 1000},
        {"a fixed size wins", {3840, 2160, 2160}, 0.5f, 1036800.0, 7, 5, 7, 5},
    };
    for (const Case& c : cases) {
        const PixelSize size = PreSize(c.scaled, c.scale, c.budget, c.fixedWidth, c.fixedHeight);
        EXPECT_EQ(size.width, c.width) << c.what;
        EXPECT_EQ(size.height, c.height) << c.what;
    }
}

TEST(PassSizes, EchoSlotsReadNewestFirstAndRepeatTheOldest) {
    struct Case {
        int cursor, count;
        int slots[4];
    };
    // The cursor is the slot to be written next, so the newest echo is the one before it, wrapping
    // round. With cursor 2 of 4 the order is 1, 0, 3, 2. Echo numbers past the last slot stay on
    // the oldest: with 2 slots, echoes 1 to 3 all read the same one.
    const Case cases[] = {
        {0, 2, {1, 0, 0, 0}},  // after filling every slot: all alike
        {1, 2, {0, 1, 1, 1}},  // slot 0 just written
        {0, 4, {3, 2, 1, 0}},
        {2, 4, {1, 0, 3, 2}},
        {0, 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(EchoSlot(c.cursor, c.count, i), c.slots[i]) << c.cursor << " of " << c.count << ", echo " << i;
}

}  // namespace
