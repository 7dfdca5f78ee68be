/*
 * Renders single frames of the demo clip and checks them pixel by pixel, then checks the PNG
 * writer and the conversion from premultiplied to straight colour. The clip tests go through
 * ForEachPixel, which hands each pixel with its position to a visitor that keeps its totals in
 * captured variables. No state is shared between the tests, and a frame depends on nothing but
 * size, time and options.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/media/DemoClip.h"
#include "host/media/Png.h"

namespace {

// The pixel counts and distances the tests expect are fractions of this size, and the helpers
// assume it for each frame they are given.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// The pointer leads into the frame's own vector, so a Pixel is usable only while that vector lives
// unchanged.
struct Pixel {
    int x, y;
    const uint8_t* rgba;
};

// Goes row by row from the first row in memory. The frame must hold kWidth * kHeight * 4 bytes.
// The visitor is passed by value, so it has to collect its results through references.
template <typename Visit>
void ForEachPixel(const std::vector<uint8_t>& frame, Visit visit) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            visit(Pixel{x, y, &frame[(static_cast<size_t>(y) * kWidth + x) * 4]});
}

// Weighs the channels with the Rec. 709 factors and divides by alpha, which undoes the
// premultiplication and gives 0 to 1. For example 64, 64, 64 at alpha 128 gives 0.5. Alpha must
// not be 0.
double StraightLuma(const uint8_t* p) {
    const double a = p[3];
    return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / a;
}

// Mean x of the opaque pixels: where the figure is.
double FigureCentreX(const std::vector<uint8_t>& frame) {
    double sum = 0.0, count = 0.0;
    ForEachPixel(frame, [&](const Pixel& p) {
        if (p.rgba[3] == 255) {
            sum += p.x;
            count += 1.0;
        }
    });
    // No x can be negative, so -1 marks a frame without opaque pixels. FigureWalks tests for it
    // before it compares positions.
    return count > 0.0 ? sum / count : -1.0;
}

}  // namespace

TEST(DemoClip, FigureOverDarkBackgroundPremultiplied) {
    for (float backgroundAlpha : {0.25f, 0.5f, 0.75f}) {
        SCOPED_TRACE("background alpha " + std::to_string(backgroundAlpha));
        ffglhost::DemoClipOptions options;
        options.backgroundAlpha = backgroundAlpha;
        const double time = 0.8;
        const std::vector<uint8_t> frame = ffglhost::RenderDemoFrame(kWidth, kHeight, time, options);
        ASSERT_EQ(frame.size(), static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_EQ(frame, ffglhost::RenderDemoFrame(kWidth, kHeight, time, options)) << "not deterministic";

        // The background's alpha as a byte, rounded to nearest: 64, 128 and 191 for the three
        // cases.
        const uint8_t background = static_cast<uint8_t>(std::lround(backgroundAlpha * 255.0f));
        const ffglhost::PixelRect bounds = ffglhost::DemoFigureBounds(kWidth, kHeight, time, options);
        int figurePixels = 0, backgroundPixels = 0, faults = 0;
        ForEachPixel(frame, [&](const Pixel& p) {
            const uint8_t* c = p.rgba;
            const bool premultiplied = c[0] <= c[3] && c[1] <= c[3] && c[2] <= c[3];
            const bool alphaInRange = c[3] >= background;
            // A pixel whose alpha differs from the background's belongs to the figure, soft edges
            // included, and must lie inside the reported bounds.
            const bool figureInBounds = c[3] == background || bounds.contains(p.x, p.y);
            // Only fully opaque and pure background pixels are counted and tested for brightness.
            // Blended edge pixels go through the general checks alone.
            if (c[3] == 255) {
                ++figurePixels;
                faults += StraightLuma(c) < 0.35;
            } else if (c[3] == background) {
                ++backgroundPixels;
                faults += StraightLuma(c) > 0.08;
            }
            // Each broken rule adds one, so a single pixel can count several times, and one
            // expectation after the loop covers the whole frame.
            faults += !premultiplied + !alphaInRange + !figureInBounds;
        });
        EXPECT_EQ(faults, 0);
        // The minimum areas guard against a frame that passes because it is nearly empty: more
        // than 1152 figure pixels and more than 28800 background pixels out of 57600.
        EXPECT_GT(figurePixels, kWidth * kHeight / 50);
        EXPECT_GT(backgroundPixels, kWidth * kHeight / 2);
    }
}

// The figure has to move more than 40 pixels to the right in 1.5 seconds and be within 8 pixels of
// its start after 6.
TEST(DemoClip, FigureWalks) {
    const double start = FigureCentreX(ffglhost::RenderDemoFrame(kWidth, kHeight, 0.0));
    const double later = FigureCentreX(ffglhost::RenderDemoFrame(kWidth, kHeight, 1.5));
    const double back = FigureCentreX(ffglhost::RenderDemoFrame(kWidth, kHeight, 6.0));
    ASSERT_GE(start, 0.0);
    EXPECT_GT(later - start, kWidth / 8.0);
    EXPECT_NEAR(back, start, kWidth / 40.0) << "one period walks there and back";
}

TEST(Png, WrittenFileReadsBackFlipped) {
    const int w = 3, h = 2;
    std::vector<uint8_t> rgba(w * h * 4);
    // The values wrap at 256 but no two of the 24 bytes are equal, so a swapped row, pixel or
    // channel shows up.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(17 * i + 3);
    const std::string path = ::testing::TempDir() + "ffglhost_png_test.png";
    std::string error;
    ASSERT_TRUE(ffglhost::WritePngRGBA(path, w, h, rgba.data(), true, &error)) << error;

    png_image image;
    // libpng's simplified reader needs the structure zeroed and the version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    // Opening the file fills in the format found there. Setting it afterwards asks for RGBA bytes,
    // and PNG_IMAGE_SIZE below depends on it.
    image.format = PNG_FORMAT_RGBA;
    ASSERT_EQ(image.width, static_cast<png_uint_32>(w));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(h));
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr)) << image.message;
    std::remove(path.c_str());

    // Row 0 of the file is the last row handed in.
    const size_t row = w * 4;
    EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.begin() + row),
              std::vector<uint8_t>(rgba.begin() + row, rgba.end()));
    EXPECT_EQ(std::vector<uint8_t>(read.begin() + row, read.end()),
              std::vector<uint8_t>(rgba.begin(), rgba.begin() + row));
}

// Four pixels cover the cases: half alpha, where 64 * 255 / 128 = 127.5 rounds up to 128, alpha 0,
// which yields all zeros whatever the colour, an opaque pixel left as it is, and colour equal to
// alpha, which becomes 255.
TEST(Png, UnpremultiplyRestoresStraightColour) {
    const std::vector<uint8_t> premultiplied = {128, 64, 0, 128, 10, 20, 30, 0, 255, 255, 255, 255, 40, 40, 40, 40};
    const std::vector<uint8_t> straight = {255, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 40};
    EXPECT_EQ(ffglhost::Unpremultiply(premultiplied.data(), 4), straight);
}
