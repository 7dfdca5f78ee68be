#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/media/ContactSheet.h"

namespace {

constexpr int kFrameWidth = 16;
constexpr int kFrameHeight = 8;

std::vector<uint8_t> Grey(int level) {
    std::vector<uint8_t> rgba(kFrameWidth * kFrameHeight * 4, static_cast<uint8_t>(level));
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
    return rgba;
}

// Offered frames whose grey level is 8 x their index: each cell's colour says
// which frame it shows, and the label strip under it holds the time's text.
TEST(ContactSheet, KeepsEvenlySpacedFramesFromFirstToLastWithTheirTimes) {
    const struct {
        int offered;
        std::vector<int> shown;
    } cases[] = {
        {3, {0, 1, 2}},
        {13, {0, 4, 8, 12}},
        // The last frame is always there; the others the nearest kept to even spacing.
        {30, {0, 10, 20, 29}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offered) + " frames");
        ffglhost::ContactSheet sheet(4, 2, 2 * kFrameWidth, kFrameWidth, kFrameHeight);
        for (int i = 0; i < c.offered; ++i)
            sheet.Offer(i, i / 10.0, Grey(8 * i).data());
        int width = 0, height = 0;
        const std::vector<uint8_t> picture = sheet.Compose(&width, &height);
        ASSERT_EQ(width, 2 * kFrameWidth);
        const int cellHeight = height / 2;
        for (size_t n = 0; n < c.shown.size(); ++n) {
            // Rows run bottom-up: the first row of cells is at the top.
            const int x = static_cast<int>(n % 2) * kFrameWidth + kFrameWidth / 2;
            const int y = height - 1 - static_cast<int>(n / 2) * cellHeight - kFrameHeight / 2;
            EXPECT_EQ(picture[(static_cast<size_t>(y) * width + x) * 4], 8 * c.shown[n]) << "cell " << n;
            int lit = 0;
            for (int row = 0; row < cellHeight - kFrameHeight; ++row)
                for (int column = 0; column < kFrameWidth; ++column) {
                    const int labelY = height - 1 - static_cast<int>(n / 2) * cellHeight - kFrameHeight - row;
                    const int labelX = static_cast<int>(n % 2) * kFrameWidth + column;
                    lit += picture[(static_cast<size_t>(labelY) * width + labelX) * 4] > 200;
                }
            EXPECT_GT(lit, 10) << "no time under cell " << n;
        }
    }
}

}  // namespace
