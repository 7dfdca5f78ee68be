// The render tool's picture conversions on one core, against swscale's
// accurate path that they stand in for. Not a test: compare the ratios of one
// run (docs/benchmarks.md).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "host/media/PictureConversion.h"
#include "host/media/RgbaToYuv420.h"
#include "host/media/Yuv420ToRgba.h"

namespace {

// av_frame_free takes the address of a pointer and nulls it. Here that clears only the by-value
// parameter, which is enough because unique_ptr drops its own copy.
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// Footage-like noise: every chroma sample differs from its neighbours.
Frame Yuv420Noise(int width, int height) {
    Frame frame(av_frame_alloc());
    // Format and size have to be set before av_frame_get_buffer, which works out the planes and
    // their line sizes from them.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    frame->color_range = AVCOL_RANGE_MPEG;
    // Alignment 0 lets FFmpeg choose one for the CPU, so a row may be longer than its visible
    // width. That is why the fill below steps by linesize and not by w.
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    // The fixed seed gives every benchmark of a given size the same picture, so their times can be
    // compared.
    std::mt19937 random(7);
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma planes have half the size, rounded up so that an odd last column or row keeps its
        // sample: a width of 5 gives 3, 1080 rows give 540.
        const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
        // Values run from 16 to 235, which stays inside the limited range declared on the frame.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(16 + random() % 220);
    }
    return frame;
}

// A rendered picture on its way to H.264.
std::vector<uint8_t> RgbaNoise(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(7);
    // Every fourth byte is alpha and stays opaque; the generator advances only for the colour
    // bytes.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(random());
    return rgba;
}

// RGBA pictures written or read in turn, as many as the render tool keeps in
// flight, so that none is still in the caches when it comes round again (one
// picture over and over stays in them up to 1920 x 1080, which no render
// sees). Each hands out its last row and the step up from it.
class RgbaPictures {
public:
    RgbaPictures(int width, int height) : width_(width) { pictures_.fill(RgbaNoise(width, height)); }
    uint8_t* NextLastRow() {
        std::vector<uint8_t>& picture = pictures_[next_++ % pictures_.size()];
        return picture.data() + picture.size() - width_ * 4;
    }
    int rows() const { return -width_ * 4; }

private:
    const int width_;
    std::array<std::vector<uint8_t>, 6> pictures_;
    size_t next_ = 0;
};

// The widest vectors the processor has, and AVX2 for the machines without AVX-512.
void OwnYuv420ToRgba(benchmark::State& state, ffglhost::Yuv420ToRgba::Vectors vectors) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Frame picture = Yuv420Noise(width, height);
    RgbaPictures rgba(width, height);
    ffglhost::Yuv420ToRgba converter(vectors);
    for (auto _ : state) {
        uint8_t* const lastRow = rgba.NextLastRow();
        converter.Convert(*picture, SWS_CS_ITU709, false, lastRow, rgba.rows());
        benchmark::DoNotOptimize(lastRow);
    }
}
BENCHMARK_CAPTURE(OwnYuv420ToRgba, widest, ffglhost::Yuv420ToRgba::Vectors::Widest)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OwnYuv420ToRgba, avx2, ffglhost::Yuv420ToRgba::Vectors::Avx2)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// flags: the accurate path the tool's pictures are held to, or (as a
// yardstick) the default FFmpeg's command line converts with, which leaves
// the chroma unfiltered.
void SwscaleYuv420ToRgba(benchmark::State& state, int flags) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const Frame picture = Yuv420Noise(width, height);
    RgbaPictures rgba(width, height);
    ffglhost::PictureConversion swscale;
    if (!swscale.Prepare({width, height, AV_PIX_FMT_YUV420P}, {width, height, AV_PIX_FMT_RGBA},
                         flags, ffglhost::YuvDetails{SWS_CS_ITU709, false, true}, 1)) {
        state.SkipWithError("swscale has no such conversion");
        return;
    }
    const int strides[4] = {rgba.rows(), 0, 0, 0};
    for (auto _ : state) {
        uint8_t* planes[4] = {rgba.NextLastRow(), nullptr, nullptr, nullptr};
        swscale.Convert(*picture, planes, strides);
        benchmark::DoNotOptimize(planes[0]);
    }
}
BENCHMARK_CAPTURE(SwscaleYuv420ToRgba, accurate, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SwscaleYuv420ToRgba, ffmpeg_default, SWS_BICUBIC)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond);

// The planes are left unfilled, since the benchmarks use this frame only as a destination. It is
// allocated once and overwritten by each iteration.
Frame Yuv420Frame(int width, int height) {
    Frame frame(av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}

void BM_OwnRgbaToYuv420(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    RgbaPictures rgba(width, height);
    const Frame out = Yuv420Frame(width, height);
    ffglhost::RgbaToYuv420 converter;
    for (auto _ : state) {
        converter.Convert(rgba.NextLastRow(), rgba.rows(), SWS_CS_ITU709, *out);
        benchmark::DoNotOptimize(out->data[0]);
    }
}
BENCHMARK(BM_OwnRgbaToYuv420)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_SwscaleRgbaToYuv420(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    RgbaPictures rgba(width, height);
    const Frame out = Yuv420Frame(width, height);
    ffglhost::PictureConversion swscale;
    if (!swscale.Prepare({width, height, AV_PIX_FMT_RGBA}, {width, height, AV_PIX_FMT_YUV420P},
                         SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                         ffglhost::YuvDetails{SWS_CS_ITU709, true, false}, 1)) {
        state.SkipWithError("swscale has no such conversion");
        return;
    }
    const int strides[4] = {rgba.rows(), 0, 0, 0};
    for (auto _ : state) {
        const uint8_t* const planes[4] = {rgba.NextLastRow(), nullptr, nullptr, nullptr};
        swscale.Convert(planes, strides, *out);
        benchmark::DoNotOptimize(out->data[0]);
    }
}
BENCHMARK(BM_SwscaleRgbaToYuv420)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
