// The tool's own YUV to RGBA conversion against swscale's accurate path, which
// it stands in for: every channel within one step, for both matrices and
// both ranges, at even and odd sizes, on noise (where the chroma filter
// shows) and on smooth gradients. The noise keeps to the colours footage
// holds: chroma swinging from 0 to 255 between neighbours overflows
// swscale's 32-bit sums, which turn a saturated channel black; the own
// conversion keeps it saturated.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/media/PictureConversion.h"
#include "host/media/RgbaToYuv420.h"
#include "host/media/Yuv420ToRgba.h"

namespace {

// av_frame_free takes the address of a pointer and nulls it. Here that is the address of the
// by-value parameter, so only the local copy is nulled. unique_ptr does not call the deleter for a
// null pointer.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Builds a 4:2:0 picture that depends only on its arguments, so a failing case can be repeated.
// Noise gives luma 16 to 235 and chroma 64 to 191. The gradients ignore the seed and stay inside
// the same limits.
Frame MakePicture(int width, int height, bool noise, unsigned seed) {
    Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    // Format and size have to be set first, since the buffer is laid out from them. The check is
    // an EXPECT because an ASSERT needs a function returning void.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(seed);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma sizes round up so that an odd last column or row still has its sample: 37x23 luma
        // goes with 19x12 chroma.
        const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
        // Rows are addressed through linesize, which can be larger than the width. The chroma
        // gradient is taken modulo 128, so on a large picture it drops once from 191 back to 64
        // towards the far corner.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] =
                    noise ? static_cast<uint8_t>(plane ? 64 + random() % 128 : 16 + random() % 220)
                          : static_cast<uint8_t>(plane ? 64 + (plane * 30 + x * 100 / w + y * 27 / h) % 128
                                                       : 16 + x * 180 / w + y * 39 / h);
    }
    return frame;
}

// Runs 40 cases: two matrices, two ranges, five sizes and two kinds of picture. Each converts one
// picture both ways into separate buffers and compares every byte.
TEST(Conversion, OwnYuv420ToRgbaIsWithinOneStepOfSwscalesAccuratePath) {
    // One converter throughout, as a reader keeps it: frames of one size
    // reuse its layout, a new size lays it out again.
    ffglhost::Yuv420ToRgba converter;
    // The kind of picture is the innermost loop, so the converter sees two frames of each size in
    // a row and then a new size. That exercises both the reuse of its layout and the change to
    // another one.
    for (const int matrix : {SWS_CS_ITU601, SWS_CS_ITU709})
        for (const bool full : {false, true})
            for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{64, 48}, std::pair{38, 24}, std::pair{37, 23}, std::pair{17, 16}})
                for (const bool noise : {true, false}) {
                    SCOPED_TRACE("matrix " + std::to_string(matrix) + (full ? " full" : " limited") + " " +
                                 std::to_string(width) + "x" + std::to_string(height) + (noise ? " noise" : ""));
                    // The seed mixes width and matrix, so the noise changes with both, while the
                    // full and limited runs of one size get the same picture.
                    const Frame picture = MakePicture(width, height, noise, unsigned(width * 31 + matrix));
                    ASSERT_TRUE(ffglhost::Yuv420ToRgba::Takes(*picture));
                    // Four bytes per pixel with no padding between rows. The cast comes first so
                    // that the product is computed as size_t.
                    std::vector<uint8_t> expected(size_t(width) * height * 4), own(expected.size());
                    ffglhost::PictureConversion swscale;
                    // Source and destination have the same size, so the picture itself is not
                    // scaled and only the chroma planes are brought up to full size. The flags ask
                    // swscale for accurate rounding and for chroma interpolated at full horizontal
                    // resolution.
                    ASSERT_TRUE(swscale.Prepare({width, height, AV_PIX_FMT_YUV420P}, {width, height, AV_PIX_FMT_RGBA},
                                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                                ffglhost::YuvDetails{matrix, full, true}, 1));
                    // Packed RGBA lives in a single plane, so the other three pointers and strides
                    // stay empty.
                    uint8_t* planes[4] = {expected.data(), nullptr, nullptr, nullptr};
                    const int strides[4] = {width * 4, 0, 0, 0};
                    ASSERT_GE(swscale.Convert(*picture, planes, strides), 0);
                    // Writes with the same stride of width * 4 as the swscale call, which is what
                    // lets the two buffers be compared index by index.
                    converter.Convert(*picture, matrix, full, own.data(), width * 4);
                    int largest = 0;
                    size_t differ = 0;
                    for (size_t i = 0; i < own.size(); ++i) {
                        const int d = std::abs(int(own[i]) - int(expected[i]));
                        largest = std::max(largest, d);
                        // The comparison adds 0 or 1, so this counts the channels that differ by
                        // whatever amount.
                        differ += d > 0;
                    }
                    EXPECT_LE(largest, 1);
                    // A constant offset of one step would pass the check on the largest
                    // difference, so the number of differing channels is limited to one in twenty
                    // as well. At 64x48 there are 12288 channels, alpha included, and at most 614
                    // may differ.
                    EXPECT_LE(differ, own.size() / 20) << "channels one step off";
                }
}

// Each vector width the processor has, and none, gives the same pixels: the
// tool's pictures do not depend on the machine. Noise with chroma from 0 to
// 255 reaches the saturating sums too.
TEST(Conversion, OwnYuv420ToRgbaIsTheSameOnEveryVectorWidth) {
    using Vectors = ffglhost::Yuv420ToRgba::Vectors;
    for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{70, 34}, std::pair{37, 23}})
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + (full ? " full" : " limited"));
            Frame picture = MakePicture(width, height, true, unsigned(width));
            std::mt19937 random(5);
            for (int plane = 1; plane < 3; ++plane)
                for (int i = 0; i < picture->linesize[plane] * ((height + 1) / 2); ++i)
                    picture->data[plane][i] = static_cast<uint8_t>(random() % 4 == 0 ? random() : picture->data[plane][i]);
            std::vector<uint8_t> oneByOne(size_t(width) * height * 4);
            ffglhost::Yuv420ToRgba(Vectors::None).Convert(*picture, SWS_CS_ITU709, full, oneByOne.data(), width * 4);
            for (const Vectors vectors : {Vectors::Avx2, Vectors::Avx512}) {
                std::vector<uint8_t> rgba(oneByOne.size());
                ffglhost::Yuv420ToRgba(vectors).Convert(*picture, SWS_CS_ITU709, full, rgba.data(), width * 4);
                EXPECT_TRUE(rgba == oneByOne) << "vectors " << int(vectors);
            }
        }
}

// Rendered pictures to H.264's 4:2:0, read bottom row first as the writer
// reads them: noise (full swings between neighbours) and gradients with hard
// edges, both matrices, even sizes down to the smallest taken.
TEST(Conversion, OwnRgbaToYuv420IsWithinOneStepOfSwscalesAccuratePath) {
    // Shared by all cases, so it too has to cope with a change of size and matrix between calls.
    ffglhost::RgbaToYuv420 converter;
    for (const int matrix : {SWS_CS_ITU601, SWS_CS_ITU709})
        for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{64, 48}, std::pair{38, 24}, std::pair{16, 16}})
            for (const bool noise : {true, false}) {
                SCOPED_TRACE("matrix " + std::to_string(matrix) + " " + std::to_string(width) + "x" +
                             std::to_string(height) + (noise ? " noise" : ""));
                ASSERT_TRUE(ffglhost::RgbaToYuv420::Takes(width, height));
                // Seeded from width and matrix, so a failing case gets the same noise when it is
                // run again.
                std::mt19937 random(unsigned(width + matrix));
                std::vector<uint8_t> rgba(size_t(width) * height * 4);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x) {
                        uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
                        p[0] = noise ? uint8_t(random()) : uint8_t(x * 255 / width);
                        p[1] = noise ? uint8_t(random()) : uint8_t(y * 255 / height);
                        // Squares of 8 pixels switch blue by 200 on top of a ramp of 0 to 49, so
                        // the sum stays below 256. In the top row blue goes from 7 at x = 7 to 208
                        // at x = 8, a hard edge for the chroma filter.
                        p[2] = noise ? uint8_t(random()) : uint8_t((x / 8 + y / 8) % 2 * 200 + x % 50);
                        p[3] = 255;
                    }
                // Points at the start of the last row in memory. With a negative stride each
                // following row lies lower in memory, ending at the buffer's first row: at 16x16
                // the start is byte 960 and the step is -64.
                const uint8_t* bottom = rgba.data() + size_t(height - 1) * width * 4;
                Frame expected(av_frame_alloc()), own(av_frame_alloc());
                for (AVFrame* frame : {expected.get(), own.get()}) {
                    frame->format = AV_PIX_FMT_YUV420P;
                    frame->width = width;
                    frame->height = height;
                    ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
                }
                ffglhost::PictureConversion swscale;
                ASSERT_TRUE(swscale.Prepare({width, height, AV_PIX_FMT_RGBA}, {width, height, AV_PIX_FMT_YUV420P},
                                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                            ffglhost::YuvDetails{matrix, true, false}, 1));
                const uint8_t* const planes[4] = {bottom, nullptr, nullptr, nullptr};
                const int strides[4] = {-width * 4, 0, 0, 0};
                ASSERT_GE(swscale.Convert(planes, strides, *expected), 0);
                // The cast to ptrdiff_t comes before the negation and the product, so the stride
                // is computed as a signed pointer-sized value.
                converter.Convert(bottom, -ptrdiff_t(width) * 4, matrix, *own);
                int largest = 0;
                size_t differ = 0, samples = 0;
                // The sizes in this test are even, so halving gives the chroma size without
                // rounding.
                for (int plane = 0; plane < 3; ++plane)
                    for (int y = 0; y < (plane ? height / 2 : height); ++y)
                        for (int x = 0; x < (plane ? width / 2 : width); ++x) {
                            // Each frame is indexed with its own linesize, so row padding is left
                            // out and the two strides need not agree.
                            const int d = std::abs(int(own->data[plane][y * own->linesize[plane] + x]) -
                                                   int(expected->data[plane][y * expected->linesize[plane] + x]));
                            largest = std::max(largest, d);
                            differ += d > 0;
                            ++samples;
                        }
                EXPECT_LE(largest, 1);
                // The limit covers the three planes together: 16x16 has 256 luma and 128 chroma
                // samples, so 19 of the 384 may differ.
                EXPECT_LE(differ, samples / 20) << "samples one step off";
            }
}

}  // namespace
