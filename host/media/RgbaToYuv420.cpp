#include "host/media/RgbaToYuv420.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/media/BicubicKernel.h"

namespace ffglhost {
namespace {

// Halving the height, the kernel spans eight rows; output row j sits between
// rows 2j and 2j + 1. Taps beyond the edges fall on the edge row.
constexpr int kTaps = 8;
struct LineTaps {
    std::array<int, kTaps> at;
    std::array<float, kTaps> weight;
};

std::vector<LineTaps> LineTapsFor(int height) {
    std::vector<LineTaps> lines(height / 2);
    for (int j = 0; j < height / 2; ++j) {
        const float centre = 2.0f * j + 0.5f;
        float total = 0.0f;
        for (int k = 0; k < kTaps; ++k) {
            const int row = 2 * j - 3 + k;
            lines[j].at[k] = std::clamp(row, 0, height - 1);
            lines[j].weight[k] = BicubicWeight((static_cast<float>(row) - centre) * 0.5f);
            total += lines[j].weight[k];
        }
        for (float& weight : lines[j].weight)
            weight /= total;
    }
    return lines;
}

// The forward matrix from swscale's own YUV to RGB coefficients (16.16,
// scaled for limited-range chroma), with limited range's scales folded in.
struct Matrix {
    float yr, yg, yb;  // luma
    float ur, ug, ub;  // chroma, halved: each sample sums a pair
    float vr, vg, vb;
};

Matrix MatrixOf(int matrix) {
    const int* table = sws_getCoefficients(matrix);
    const double kr = 1.0 - table[0] / 65536.0 * 224.0 / 255.0 / 2.0;
    const double kb = 1.0 - table[1] / 65536.0 * 224.0 / 255.0 / 2.0;
    const double kg = 1.0 - kr - kb;
    const double luma = 219.0 / 255.0, chroma = 224.0 / 255.0 / 2.0;  // the halving averages the pair
    const double u = chroma / (2.0 * (1.0 - kb)), v = chroma / (2.0 * (1.0 - kr));
    return {float(luma * kr),  float(luma * kg),  float(luma * kb),       float(-u * kr), float(-u * kg),
            float(u * (1 - kb)), float(v * (1 - kr)), float(-v * kg), float(-v * kb)};
}

uint32_t Red(uint32_t pixel) {
    return pixel & 0xFF;
}
uint32_t Green(uint32_t pixel) {
    return pixel >> 8 & 0xFF;
}
uint32_t Blue(uint32_t pixel) {
    return pixel >> 16 & 0xFF;
}

}  // namespace

// Everything that depends only on the picture's size: the filter, and the
// chroma of the last eight rows at half width, before the vertical filter.
struct RgbaToYuv420::Layout {
    Layout(int w, int h) : width(w), height(h), lines(LineTapsFor(h)) {
        for (auto& row : u)
            row.resize(w / 2);
        for (auto& row : v)
            row.resize(w / 2);
    }
    const int width, height;
    const std::vector<LineTaps> lines;
    std::array<std::vector<float>, kTaps> u, v;  // row r in slot r % 8
    std::vector<float> pixelU = std::vector<float>(width), pixelV = std::vector<float>(width);
};

namespace {

// One row: its luma, and its chroma at half width into the row's slots.
// Pixels are read whole, as words, and the chroma of each pixel is found
// before pairs are summed, so the compiler keeps every step in vectors: on
// AVX-512 (x86-64-v4) sixteen floats wide. Every clone does the same float
// operations in the same order, so all give the same samples.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void ConvertRow(const uint8_t* rgba, int width, const Matrix& m, uint8_t* __restrict luma, float* __restrict pixelU,
                float* __restrict pixelV, float* __restrict u, float* __restrict v) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "red is the pixel's lowest byte");
    for (int x = 0; x < width; ++x) {
        uint32_t p;
        std::memcpy(&p, rgba + 4 * x, sizeof p);
        const float r = static_cast<float>(Red(p)), g = static_cast<float>(Green(p)), b = static_cast<float>(Blue(p));
        luma[x] = static_cast<uint8_t>(m.yr * r + m.yg * g + m.yb * b + 16.5f);
        pixelU[x] = m.ur * r + m.ug * g + m.ub * b;
        pixelV[x] = m.vr * r + m.vg * g + m.vb * b;
    }
    for (int i = 0; i < width / 2; ++i) {
        u[i] = pixelU[2 * i] + pixelU[2 * i + 1];
        v[i] = pixelV[2 * i] + pixelV[2 * i + 1];
    }
}

// The picture comes from memory, not the caches: it was read back or
// decoded frames ago, on another thread. Asking for the next row while one
// is converted keeps the loads from waiting on it (a third less time at
// 3840 x 2160), and it is read once, so it need not stay cached.
void Prefetch(const uint8_t* row, int width) {
    for (int at = 0; at < width * 4; at += 64)
        __builtin_prefetch(row + at, 0, 0);
}

uint8_t Sample(float value) {
    return static_cast<uint8_t>(std::clamp(value + 128.5f, 0.0f, 255.0f));
}

// One chroma row of each plane from the eight rows its filter spans.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void FilterRows(const RgbaToYuv420::Layout& layout, const LineTaps& taps, uint8_t* __restrict u, uint8_t* __restrict v) {
    const int half = layout.width / 2;
    for (auto [rows, out] : {std::pair{&layout.u, u}, std::pair{&layout.v, v}}) {
        std::array<const float*, kTaps> in;
        for (int k = 0; k < kTaps; ++k)
            in[k] = (*rows)[taps.at[k] % kTaps].data();
        const std::array<float, kTaps>& w = taps.weight;
        for (int i = 0; i < half; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < kTaps; ++k)
                sum += w[k] * in[k][i];
            out[i] = Sample(sum);
        }
    }
}

}  // namespace

RgbaToYuv420::RgbaToYuv420() = default;
RgbaToYuv420::~RgbaToYuv420() = default;

// Odd sides and pictures of a few rows take swscale's other filters.
bool RgbaToYuv420::Takes(int width, int height) {
    return width % 2 == 0 && height % 2 == 0 && width >= 16 && height >= 16;
}

void RgbaToYuv420::Convert(const uint8_t* rgba, ptrdiff_t rows, int matrix, AVFrame& out) {
    if (!layout_ || layout_->width != out.width || layout_->height != out.height)
        layout_ = std::make_unique<Layout>(out.width, out.height);
    Layout& l = *layout_;
    const Matrix m = MatrixOf(matrix);
    int done = 0;  // rows converted so far
    for (int j = 0; j < l.height / 2; ++j) {
        const LineTaps& taps = l.lines[j];
        for (const int last = taps.at[kTaps - 1]; done <= last; ++done) {
            if (done + 1 < l.height)
                Prefetch(rgba + (done + 1) * rows, l.width);
            ConvertRow(rgba + done * rows, l.width, m, out.data[0] + static_cast<ptrdiff_t>(done) * out.linesize[0],
                       l.pixelU.data(), l.pixelV.data(), l.u[done % kTaps].data(), l.v[done % kTaps].data());
        }
        FilterRows(l, taps, out.data[1] + static_cast<ptrdiff_t>(j) * out.linesize[1],
                   out.data[2] + static_cast<ptrdiff_t>(j) * out.linesize[2]);
    }
}

}  // namespace ffglhost
