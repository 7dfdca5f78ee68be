#include "host/media/YuvToRgba.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/media/BicubicKernel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VQ_AVX2_ROWS 1
#endif

namespace ffglhost {
namespace {

// The chroma samples each output pixel of a row (or each output row) is
// interpolated from, and their weights, as swscale lays out its filters:
// both sides' samples centred in their pixels, the step between output
// pixels its own 16.16 ratio of the sizes (not a half for odd sizes), five
// taps from the source position less 1.5 rounded toward zero (so near the
// start a tap can fall out), taps beyond the edges moved onto the edge
// sample, and the weights scaled to sum to one.
constexpr int kTaps = 5;
struct Taps {
    std::vector<std::array<int, kTaps>> at;
    std::vector<std::array<float, kTaps>> weight;
};

Taps TapsFor(int outputs, int inputs) {
    const double step = static_cast<double>(((int64_t{inputs} << 16) + outputs / 2) / outputs) / 65536.0;
    Taps taps;
    taps.at.resize(outputs);
    taps.weight.resize(outputs);
    for (int i = 0; i < outputs; ++i) {
        const double source = (i + 0.5) * step - 0.5;
        const int first = static_cast<int>(source - 1.5);
        float total = 0.0f;
        for (int k = 0; k < kTaps; ++k) {
            taps.at[i][k] = std::clamp(first + k, 0, inputs - 1);
            taps.weight[i][k] = BicubicWeight(static_cast<float>(source - (first + k)));
            total += taps.weight[i][k];
        }
        for (float& weight : taps.weight[i])
            weight /= total;
    }
    return taps;
}

// The conversion runs in 16-bit integers, values in 64ths of a step. A
// coefficient c is applied as k whole copies plus a rounded product with the
// rest (k the nearest integer, so the rest fits a signed 15-bit fraction).
struct Coefficient {
    int whole;
    int16_t rest;  // of 32768
};

Coefficient CoefficientOf(double c) {
    const int whole = static_cast<int>(std::lround(c));
    return {whole, static_cast<int16_t>(std::lround((c - whole) * 32768.0))};
}

struct Matrix {
    int16_t lumaOffset;  // in 64ths
    Coefficient luma, vToR, uToG, vToG, uToB;
};

// swscale's own coefficients for the matrix, in its 16.16 form, which are
// scaled for limited-range chroma.
Matrix MatrixOf(int matrix, bool fullRange) {
    const int* table = sws_getCoefficients(matrix);
    const double unit = (fullRange ? 224.0 / 255.0 : 1.0) / 65536.0;
    return {static_cast<int16_t>(fullRange ? 0 : 16 * 64), CoefficientOf(fullRange ? 1.0 : 255.0 / 219.0),
            CoefficientOf(table[0] * unit),  CoefficientOf(-table[2] * unit),
            CoefficientOf(-table[3] * unit), CoefficientOf(table[1] * unit)};
}

// The 16-bit operations the vector code is made of, one lane at a time: a
// product rounded to 15 fractional bits, and sums that saturate.
int16_t MulRound(int16_t a, int16_t b) {
    return static_cast<int16_t>((int32_t{a} * b + 0x4000) >> 15);
}

int16_t AddSat(int a, int b) {
    return static_cast<int16_t>(std::clamp(a + b, -32768, 32767));
}

// c·value, saturated. Whole copies and the rest share the value's sign, or
// the rest is at most half the value: a sum that saturates is far outside
// the channel's range either way, so the clamp to 0..255 sees the same.
int16_t Scale(int16_t value, Coefficient c) {
    int16_t term = MulRound(value, c.rest);
    for (int i = 0; i < std::abs(c.whole); ++i)
        term = AddSat(term, c.whole > 0 ? value : -value);
    return term;
}

uint32_t Channel(int16_t value) {
    return static_cast<uint32_t>(std::clamp((AddSat(value, 32)) >> 6, 0, 255));
}

// The weights of the vertical taps, of 32768; none reaches one.
using LineWeights = std::array<int16_t, 5>;

// A widened chroma value, capped as swscale's 15-bit store caps it, in
// 64ths, rounded; the offset keeps the lobes below zero rounding the same
// way as the rest.
constexpr float kCap = 32767.0f / 128.0f;
int Fixed(float value) {
    return static_cast<int>(std::min(value, kCap) * 64.0f + 4096.5f) - 4096;
}

#ifdef VQ_AVX2_ROWS
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Eight chroma samples from `at` on, as floats. The vector code below keeps
// the scalar code's order of operations, so it finds the same values.
__attribute__((target("avx2"))) __m256 Samples8(const uint8_t* at) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
}

__attribute__((target("avx2"))) __m256i Fixed8(__m256 value) {
    const __m256 scaled = _mm256_add_ps(_mm256_mul_ps(_mm256_min_ps(value, _mm256_set1_ps(kCap)), _mm256_set1_ps(64.0f)),
                                        _mm256_set1_ps(4096.5f));
    return _mm256_sub_epi32(_mm256_cvttps_epi32(scaled), _mm256_set1_epi32(4096));
}

// Output pixels 2m and 2m + 1 for m from `m` on, eight at a time; returns
// where it stopped.
__attribute__((target("avx2"))) int WidenPairsBy8(const uint8_t* in, int16_t* out, const std::array<float, 5>& even,
                                                  int m, int end) {
    const __m256 a = _mm256_set1_ps(even[0]), b = _mm256_set1_ps(even[1]), c = _mm256_set1_ps(even[2]),
                 d = _mm256_set1_ps(even[3]);
    // The last load reads eight bytes from m + 2.
    for (; m + 8 <= end; m += 8) {
        const __m256 x0 = Samples8(in + m - 2), x1 = Samples8(in + m - 1), x2 = Samples8(in + m),
                     x3 = Samples8(in + m + 1), x4 = Samples8(in + m + 2);
        const __m256 e = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(a, x0), _mm256_mul_ps(b, x1)), _mm256_mul_ps(c, x2)),
            _mm256_mul_ps(d, x3));
        const __m256 o = _mm256_add_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d, x1), _mm256_mul_ps(c, x2)), _mm256_mul_ps(b, x3)),
            _mm256_mul_ps(a, x4));
        // Each even value in a word's low half, its odd neighbour in the high.
        const __m256i pairs = _mm256_or_si256(_mm256_and_si256(Fixed8(e), _mm256_set1_epi32(0xFFFF)),
                                              _mm256_slli_epi32(Fixed8(o), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * m), pairs);
    }
    return m;
}
#endif

// Chroma rows interpolated to the full width, as swscale's horizontal pass
// leaves them (its 15-bit store caps them just under 256), in 64ths, kept
// for the few output rows that read each.
class WideRows {
public:
    WideRows(const Taps& columns, int width) : columns_(columns), width_(width) {
        for (Slot& slot : slots_)
            slot.row.resize(width);
    }

    // A new frame's plane: every kept row is stale.
    void Begin(const AVFrame& frame, int plane) {
        in_ = frame.data[plane];
        stride_ = frame.linesize[plane];
        for (Slot& slot : slots_)
            slot.index = -1;
    }

    const int16_t* Row(int index) {
        Slot& slot = slots_[index % kSlots];
        if (slot.index != index) {
            Widen(in_ + static_cast<ptrdiff_t>(index) * stride_, slot.row.data());
            slot.index = index;
        }
        return slot.row.data();
    }

private:
    // Through each output pixel's own taps; for even widths, away from the
    // edges, through the two patterns the taps then repeat in.
    void Widen(const uint8_t* in, int16_t* __restrict out) {
        const int half = (width_ + 1) / 2;
        int from = 0, to = width_;
        if (width_ % 2 == 0 && width_ >= 16) {
            const std::array<float, kTaps>& even = columns_.weight[8];  // an even pixel inside
            int m = 2;
#ifdef VQ_AVX2_ROWS
            if (HasAvx2())
                m = WidenPairsBy8(in, out, even, m, half - 2);
#endif
            const float a = even[0], b = even[1], c = even[2], d = even[3];
            for (; m < half - 2; ++m) {
                out[2 * m] = static_cast<int16_t>(Fixed(a * in[m - 2] + b * in[m - 1] + c * in[m] + d * in[m + 1]));
                out[2 * m + 1] = static_cast<int16_t>(Fixed(d * in[m - 1] + c * in[m] + b * in[m + 1] + a * in[m + 2]));
            }
            from = 4;
            to = 2 * (half - 2);
        }
        for (int x = 0; x < width_; x = x + 1 == from ? to : x + 1) {
            const std::array<int, kTaps>& at = columns_.at[x];
            const std::array<float, kTaps>& w = columns_.weight[x];
            float value = 0.0f;
            for (int k = 0; k < kTaps; ++k)
                value += w[k] * in[at[k]];
            out[x] = static_cast<int16_t>(Fixed(value));
        }
    }

    // Five rows in use at once; eight keeps every one of them in place.
    static constexpr int kSlots = 8;
    struct Slot {
        int index = -1;
        std::vector<int16_t> row;
    };
    const Taps& columns_;
    const int width_;
    const uint8_t* in_ = nullptr;
    int stride_ = 0;
    std::array<Slot, kSlots> slots_;
};

// One output row's inputs: luma, the chroma rows and their weights.
struct RowInputs {
    const uint8_t* luma;
    std::array<const int16_t*, kTaps> u, v;
    LineWeights weights;
    int taps;  // 4 away from the edges, where the fifth weighs nothing
};

// Pixels [x, end) of a row, one at a time.
void PixelsOneByOne(const RowInputs& in, const Matrix& m, int x, int end, uint8_t* out) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixel is packed lowest byte first");
    for (; x < end; ++x) {
        int u = -128 * 64, v = -128 * 64;
        for (int k = 0; k < in.taps; ++k) {
            u += MulRound(in.u[k][x], in.weights[k]);
            v += MulRound(in.v[k][x], in.weights[k]);
        }
        const int16_t yq = static_cast<int16_t>(in.luma[x] * 64 - m.lumaOffset);
        const int16_t y = Scale(yq, m.luma);
        const int16_t u16 = static_cast<int16_t>(u), v16 = static_cast<int16_t>(v);
        const uint32_t pixel = Channel(AddSat(y, Scale(v16, m.vToR))) |
                               Channel(AddSat(AddSat(y, Scale(u16, m.uToG)), Scale(v16, m.vToG))) << 8 |
                               Channel(AddSat(y, Scale(u16, m.uToB))) << 16 | 0xFF000000u;
        std::memcpy(out + 4 * x, &pixel, sizeof pixel);
    }
}

#ifdef VQ_AVX2_ROWS
// The same arithmetic sixteen pixels at a time. Returns where it stopped.
__attribute__((target("avx2"))) __m256i Scale16(__m256i value, Coefficient c) {
    __m256i term = _mm256_mulhrs_epi16(value, _mm256_set1_epi16(c.rest));
    for (int i = 0; i < std::abs(c.whole); ++i)
        term = c.whole > 0 ? _mm256_adds_epi16(term, value) : _mm256_subs_epi16(term, value);
    return term;
}

__attribute__((target("avx2"))) __m256i Channel16(__m256i value) {
    const __m256i rounded = _mm256_srai_epi16(_mm256_adds_epi16(value, _mm256_set1_epi16(32)), 6);
    return _mm256_min_epi16(_mm256_max_epi16(rounded, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

__attribute__((target("avx2"))) int PixelsBy16(const RowInputs& in, const Matrix& m, int width, uint8_t* out) {
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m256i u = _mm256_set1_epi16(-128 * 64), v = u;
        for (int k = 0; k < in.taps; ++k) {
            const __m256i w = _mm256_set1_epi16(in.weights[k]);
            u = _mm256_add_epi16(
                u, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.u[k] + x)), w));
            v = _mm256_add_epi16(
                v, _mm256_mulhrs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in.v[k] + x)), w));
        }
        const __m256i luma = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in.luma + x)));
        const __m256i yq = _mm256_sub_epi16(_mm256_slli_epi16(luma, 6), _mm256_set1_epi16(m.lumaOffset));
        const __m256i y = Scale16(yq, m.luma);
        const __m256i r = Channel16(_mm256_adds_epi16(y, Scale16(v, m.vToR)));
        const __m256i g = Channel16(_mm256_adds_epi16(_mm256_adds_epi16(y, Scale16(u, m.uToG)), Scale16(v, m.vToG)));
        const __m256i b = Channel16(_mm256_adds_epi16(y, Scale16(u, m.uToB)));
        // Red and green, blue and opaque, in 16-bit pairs, then interleaved
        // to whole pixels; unpacking keeps to 128-bit halves, which the
        // permutes put back in order.
        const __m256i rg = _mm256_or_si256(r, _mm256_slli_epi16(g, 8));
        const __m256i ba = _mm256_or_si256(b, _mm256_set1_epi16(static_cast<int16_t>(0xFF00)));
        const __m256i low = _mm256_unpacklo_epi16(rg, ba), high = _mm256_unpackhi_epi16(rg, ba);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
    return x;
}

#endif

}  // namespace

// Everything that depends only on the picture's size.
struct Yuv420ToRgba::Layout {
    // Each output row's chroma rows and their weights, of 32768. Away from
    // the edges one of the five taps weighs nothing and is left out.
    struct Line {
        std::array<int, kTaps> at;
        LineWeights weights;
        int taps;
    };

    Layout(int w, int h)
        : width(w), height(h), columns(TapsFor(w, (w + 1) / 2)), u(columns, w), v(columns, w) {
        const Taps rows = TapsFor(h, (h + 1) / 2);
        for (int y = 0; y < h; ++y) {
            LineWeights fixed;
            for (int k = 0; k < kTaps; ++k)
                fixed[k] = static_cast<int16_t>(std::clamp(std::lround(rows.weight[y][k] * 32768.0), -32767L, 32767L));
            const int first = fixed[0] == 0 ? 1 : 0;
            Line& line = lines.emplace_back();
            for (int k = 0; k < kTaps; ++k) {
                line.at[k] = rows.at[y][std::min(k + first, kTaps - 1)];
                line.weights[k] = k + first < kTaps ? fixed[k + first] : 0;
            }
            line.taps = first == 1 || fixed[4] == 0 ? 4 : 5;
        }
    }

    const int width, height;
    const Taps columns;
    std::vector<Line> lines;
    WideRows u, v;
};

namespace {

void ConvertRows(const AVFrame& frame, const Matrix& m, Yuv420ToRgba::Layout& layout, uint8_t* rgba, int rows) {
    layout.u.Begin(frame, 1);
    layout.v.Begin(frame, 2);
    for (int y = 0; y < layout.height; ++y) {
        const Yuv420ToRgba::Layout::Line& line = layout.lines[y];
        RowInputs in{frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0], {}, {}, line.weights, line.taps};
        for (int k = 0; k < line.taps; ++k) {
            in.u[k] = layout.u.Row(line.at[k]);
            in.v[k] = layout.v.Row(line.at[k]);
        }
        uint8_t* out = rgba + static_cast<ptrdiff_t>(y) * rows;
        int x = 0;
#ifdef VQ_AVX2_ROWS
        if (HasAvx2())
            x = PixelsBy16(in, m, layout.width, out);
#endif
        PixelsOneByOne(in, m, x, layout.width, out);
    }
}

}  // namespace

Yuv420ToRgba::Yuv420ToRgba() = default;
Yuv420ToRgba::~Yuv420ToRgba() = default;

// swscale shortens its filters for pictures of a few chroma samples; those
// are left to it.
bool Yuv420ToRgba::Takes(const AVFrame& frame) {
    return (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) && frame.width >= 16 &&
           frame.height >= 16;
}

void Yuv420ToRgba::Convert(const AVFrame& frame, int matrix, bool fullRange, uint8_t* rgba, int rows) {
    if (!layout_ || layout_->width != frame.width || layout_->height != frame.height)
        layout_ = std::make_unique<Layout>(frame.width, frame.height);
    ConvertRows(frame, MatrixOf(matrix, fullRange), *layout_, rgba, rows);
}

}  // namespace ffglhost
