#include "host/media/Yuv420ToRgba.h"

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
// GCC 12's AVX-512 functions start from a deliberately undefined vector,
// which it then warns is uninitialised wherever they are inlined; the warning
// is kept off for their text alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#define VQ_VECTOR_ROWS 1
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

// One output row's inputs: luma, the chroma rows and their weights.
struct RowInputs {
    const uint8_t* luma;
    std::array<const int16_t*, kTaps> u, v;
    LineWeights weights;
    int taps;  // 4 away from the edges, where the fifth weighs nothing
};

#ifdef VQ_VECTOR_ROWS
// The two vector widths, each as the few operations the row kernels use.
// Every operation carries its instruction set; the kernels are templates
// without one, flattened into entry points that carry it, so one text of
// each kernel serves both widths and runs only where the processor has them.
// The templates pass vectors by value without an instruction set of their
// own, which GCC warns changes their calling convention; they are only ever
// inlined, so there is no call to convene.
#pragma GCC diagnostic ignored "-Wpsabi"

// The operations both widths spell alike but for the intrinsics' prefix
// (MM: _mm256 or _mm512) and whole-register suffix (SI: si256 or si512).
#define VQ_VECTOR_OPERATIONS(TARGET, MM, SI)                                                                  \
    TARGET static Ints Set16(int16_t v) { return MM##_set1_epi16(v); }                                        \
    TARGET static Ints Load(const int16_t* at) { return MM##_loadu_##SI(reinterpret_cast<const Ints*>(at)); } \
    TARGET static void Store(void* at, Ints v) { MM##_storeu_##SI(static_cast<Ints*>(at), v); }               \
    TARGET static void Stream(void* aligned, Ints v) { MM##_stream_##SI(static_cast<Ints*>(aligned), v); }    \
    TARGET static Ints MulRound(Ints a, Ints b) { return MM##_mulhrs_epi16(a, b); }                           \
    TARGET static Ints Add(Ints a, Ints b) { return MM##_add_epi16(a, b); }                                   \
    TARGET static Ints Sub(Ints a, Ints b) { return MM##_sub_epi16(a, b); }                                   \
    TARGET static Ints AddSat(Ints a, Ints b) { return MM##_adds_epi16(a, b); }                               \
    TARGET static Ints SubSat(Ints a, Ints b) { return MM##_subs_epi16(a, b); }                               \
    TARGET static Ints Up(Ints a, int bits) { return MM##_slli_epi16(a, bits); }                              \
    TARGET static Ints Down(Ints a, int bits) { return MM##_srai_epi16(a, bits); }                            \
    /* 16-bit lanes clamped to bytes, eight of a's then eight of b's in each 128-bit block. */                \
    TARGET static Ints PackBytes(Ints a, Ints b) { return MM##_packus_epi16(a, b); }                          \
    /* Bytes of a and b in turn, from each 128-bit block's first or second half. */                           \
    TARGET static Ints LowBytes(Ints a, Ints b) { return MM##_unpacklo_epi8(a, b); }                          \
    TARGET static Ints HighBytes(Ints a, Ints b) { return MM##_unpackhi_epi8(a, b); }                         \
    /* A 32-bit lane's low half from `low`, its high half from `high`'s low. */                              \
    TARGET static Ints Halves(Ints low, Ints high) {                                                          \
        return MM##_or_##SI(MM##_and_##SI(low, MM##_set1_epi32(0xFFFF)), MM##_slli_epi32(high, 16));          \
    }                                                                                                         \
    TARGET static Floats SetF(float v) { return MM##_set1_ps(v); }                                            \
    TARGET static Floats MulF(Floats a, Floats b) { return MM##_mul_ps(a, b); }                               \
    TARGET static Floats AddF(Floats a, Floats b) { return MM##_add_ps(a, b); }                               \
    TARGET static Floats MinF(Floats a, Floats b) { return MM##_min_ps(a, b); }                               \
    TARGET static Ints Truncate(Floats a, int32_t less) {                                                     \
        return MM##_sub_epi32(MM##_cvttps_epi32(a), MM##_set1_epi32(less));                                   \
    }

#define VQ_AVX2 __attribute__((target("avx2")))
#define VQ_AVX512 __attribute__((target("avx512f,avx512bw")))

struct Avx2 {
    using Ints = __m256i;  // sixteen 16-bit or eight 32-bit lanes
    using Floats = __m256;
    static constexpr int kShorts = 16;
    VQ_VECTOR_OPERATIONS(VQ_AVX2, _mm256, si256)
    // kShorts bytes as 16-bit lanes; kShorts / 2 bytes as floats.
    VQ_AVX2 static Ints Bytes(const uint8_t* at) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    }
    VQ_AVX2 static Floats Samples(const uint8_t* at) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))));
    }
    // Red-green and blue-alpha byte pairs to whole pixels: unpacking keeps
    // to 128-bit halves, which the permutes put back in order.
    VQ_AVX2 static void StorePixels(uint8_t* out, Ints rg, Ints ba, bool stream) {
        const __m256i low = _mm256_unpacklo_epi16(rg, ba), high = _mm256_unpackhi_epi16(rg, ba);
        (stream ? Stream : Store)(out, _mm256_permute2x128_si256(low, high, 0x20));
        (stream ? Stream : Store)(out + 32, _mm256_permute2x128_si256(low, high, 0x31));
    }
};

struct Avx512 {
    using Ints = __m512i;  // thirty-two 16-bit or sixteen 32-bit lanes
    using Floats = __m512;
    static constexpr int kShorts = 32;
    VQ_VECTOR_OPERATIONS(VQ_AVX512, _mm512, si512)
    VQ_AVX512 static Ints Bytes(const uint8_t* at) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    }
    VQ_AVX512 static Floats Samples(const uint8_t* at) {
        return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))));
    }
    // Unpacking keeps to 128-bit quarters (pixels 0-3, 8-11, ... in `low`,
    // 4-7, 12-15, ... in `high`); the permutes take them in order.
    VQ_AVX512 static void StorePixels(uint8_t* out, Ints rg, Ints ba, bool stream) {
        const __m512i low = _mm512_unpacklo_epi16(rg, ba), high = _mm512_unpackhi_epi16(rg, ba);
        const __m512i first = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
        const __m512i second = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
        (stream ? Stream : Store)(out, _mm512_permutex2var_epi64(low, first, high));
        (stream ? Stream : Store)(out + 64, _mm512_permutex2var_epi64(low, second, high));
    }
};
#undef VQ_VECTOR_OPERATIONS

// The kernels keep the scalar code's order of operations, so they find the
// same values. Fixed() on a vector of floats, in 32-bit lanes.
template <class V>
typename V::Ints FixedBy(const typename V::Floats& value) {
    return V::Truncate(V::AddF(V::MulF(V::MinF(value, V::SetF(kCap)), V::SetF(64.0f)), V::SetF(4096.5f)), 4096);
}

// Output pixels 2m and 2m + 1 for m from `m` on, kShorts / 2 pairs at a
// time (the last load reads that many bytes from m + 2); returns where it
// stopped.
template <class V>
int WidenPairs(const uint8_t* in, int16_t* out, const std::array<float, kTaps>& even, int m, int end) {
    using Floats = typename V::Floats;
    constexpr int kPairs = V::kShorts / 2;
    const Floats a = V::SetF(even[0]), b = V::SetF(even[1]), c = V::SetF(even[2]), d = V::SetF(even[3]);
    for (; m + kPairs <= end; m += kPairs) {
        const Floats x0 = V::Samples(in + m - 2), x1 = V::Samples(in + m - 1), x2 = V::Samples(in + m),
                     x3 = V::Samples(in + m + 1), x4 = V::Samples(in + m + 2);
        const Floats e = V::AddF(V::AddF(V::AddF(V::MulF(a, x0), V::MulF(b, x1)), V::MulF(c, x2)), V::MulF(d, x3));
        const Floats o = V::AddF(V::AddF(V::AddF(V::MulF(d, x1), V::MulF(c, x2)), V::MulF(b, x3)), V::MulF(a, x4));
        // Each even value in a word's low half, its odd neighbour in the high.
        V::Store(out + 2 * m, V::Halves(FixedBy<V>(e), FixedBy<V>(o)));
    }
    return m;
}

// Scale() and Channel() on kShorts lanes.
template <class V>
typename V::Ints ScaleBy(const typename V::Ints& value, Coefficient c) {
    typename V::Ints term = V::MulRound(value, V::Set16(c.rest));
    for (int i = 0; i < std::abs(c.whole); ++i)
        term = c.whole > 0 ? V::AddSat(term, value) : V::SubSat(term, value);
    return term;
}

// Channel() but for its clamp to 0..255, which packing to bytes does.
template <class V>
typename V::Ints ChannelBy(const typename V::Ints& value) {
    return V::Down(V::AddSat(value, V::Set16(32)), 6);
}

// PixelsOneByOne's arithmetic on the kShorts pixels from x, stored as they
// are or streamed past the caches (to an aligned address).
template <class V>
void PixelBlock(const RowInputs& in, const Matrix& m, int x, uint8_t* out, bool stream) {
    using Ints = typename V::Ints;
    Ints u = V::Set16(-128 * 64), v = u;
    for (int k = 0; k < in.taps; ++k) {
        const Ints w = V::Set16(in.weights[k]);
        u = V::Add(u, V::MulRound(V::Load(in.u[k] + x), w));
        v = V::Add(v, V::MulRound(V::Load(in.v[k] + x), w));
    }
    const Ints y = ScaleBy<V>(V::Sub(V::Up(V::Bytes(in.luma + x), 6), V::Set16(m.lumaOffset)), m.luma);
    const Ints r = ChannelBy<V>(V::AddSat(y, ScaleBy<V>(v, m.vToR)));
    const Ints g = ChannelBy<V>(V::AddSat(V::AddSat(y, ScaleBy<V>(u, m.uToG)), ScaleBy<V>(v, m.vToG)));
    const Ints b = ChannelBy<V>(V::AddSat(y, ScaleBy<V>(u, m.uToB)));
    // Red packed with blue and green with opaque alpha; the halves in turn
    // are the red-green and blue-alpha pairs of each pixel.
    const Ints rb = V::PackBytes(r, b), ga = V::PackBytes(g, V::Set16(255));
    V::StorePixels(out + 4 * x, V::LowBytes(rb, ga), V::HighBytes(rb, ga), stream);
}

// A row kShorts pixels at a time, streamed (ConvertRows says why) from its
// first pixel at an aligned address; the blocks before that one and at the
// row's end, stored as they are, overlap their neighbours. Returns where the
// scalar code takes over: the end, or 0 for a row narrower than a block (or
// pixels not on 4-byte boundaries, which no picture from malloc has).
template <class V>
int Pixels(const RowInputs& in, const Matrix& m, int width, uint8_t* out) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(out), vector = sizeof(typename V::Ints);
    if (width < V::kShorts || address % 4 != 0)
        return 0;
    int x = static_cast<int>((vector - address % vector) % vector / 4);
    if (x > 0)
        PixelBlock<V>(in, m, 0, out, false);
    for (; x + V::kShorts <= width; x += V::kShorts)
        PixelBlock<V>(in, m, x, out, true);
    if (x < width)
        PixelBlock<V>(in, m, width - V::kShorts, out, false);
    return width;
}

// The entry points, each the whole kernel in its instruction set.
__attribute__((target("avx2"), flatten)) int WidenPairsAvx2(const uint8_t* in, int16_t* out,
                                                            const std::array<float, kTaps>& even, int m, int end) {
    return WidenPairs<Avx2>(in, out, even, m, end);
}
__attribute__((target("avx512f,avx512bw"), flatten)) int WidenPairsAvx512(const uint8_t* in, int16_t* out,
                                                                           const std::array<float, kTaps>& even,
                                                                           int m, int end) {
    return WidenPairs<Avx512>(in, out, even, m, end);
}
__attribute__((target("avx2"), flatten)) int PixelsAvx2(const RowInputs& in, const Matrix& m, int width,
                                                        uint8_t* out) {
    return Pixels<Avx2>(in, m, width, out);
}
__attribute__((target("avx512f,avx512bw"), flatten)) int PixelsAvx512(const RowInputs& in, const Matrix& m,
                                                                       int width, uint8_t* out) {
    return Pixels<Avx512>(in, m, width, out);
}
#undef VQ_AVX2
#undef VQ_AVX512
#endif

using Vectors = Yuv420ToRgba::Vectors;

// What the processor has of what is asked.
Vectors Available(Vectors asked) {
#ifdef VQ_VECTOR_ROWS
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if ((asked == Vectors::Widest || asked == Vectors::Avx512) && avx512)
        return Vectors::Avx512;
    if (asked != Vectors::None && avx2)
        return Vectors::Avx2;
#endif
    return Vectors::None;
}

// The vector kernels for what Available() found; each returns where it
// stopped, for the scalar code to finish.
int WidenPairsBy(Vectors vectors, const uint8_t* in, int16_t* out, const std::array<float, kTaps>& even, int m,
                 int end) {
#ifdef VQ_VECTOR_ROWS
    if (vectors == Vectors::Avx512)
        return WidenPairsAvx512(in, out, even, m, end);
    if (vectors == Vectors::Avx2)
        return WidenPairsAvx2(in, out, even, m, end);
#endif
    return m;
}

int PixelsBy(Vectors vectors, const RowInputs& in, const Matrix& m, int width, uint8_t* out) {
#ifdef VQ_VECTOR_ROWS
    if (vectors == Vectors::Avx512)
        return PixelsAvx512(in, m, width, out);
    if (vectors == Vectors::Avx2)
        return PixelsAvx2(in, m, width, out);
#endif
    return 0;
}

// Streamed stores are ordered with the rest only after a fence.
void FenceStreams(Vectors vectors) {
#ifdef VQ_VECTOR_ROWS
    if (vectors != Vectors::None)
        _mm_sfence();
#endif
}

// Chroma rows interpolated to the full width, as swscale's horizontal pass
// leaves them (its 15-bit store caps them just under 256), in 64ths, kept
// for the few output rows that read each.
class WideRows {
public:
    WideRows(const Taps& columns, int width, Vectors vectors) : columns_(columns), width_(width), vectors_(vectors) {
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
            int m = WidenPairsBy(vectors_, in, out, even, 2, half - 2);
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
    const Vectors vectors_;
    const uint8_t* in_ = nullptr;
    int stride_ = 0;
    std::array<Slot, kSlots> slots_;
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

    Layout(int w, int h, Vectors available)
        : width(w), height(h), vectors(available), columns(TapsFor(w, (w + 1) / 2)), u(columns, w, vectors),
          v(columns, w, vectors) {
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
    const Vectors vectors;
    const Taps columns;
    std::vector<Line> lines;
    WideRows u, v;
};

namespace {

// The picture is read by another thread (an encoder, the GL upload) frames
// later, and at 1920 x 1080 and beyond more than the caches hold: stores that
// bypass the caches save reading each line in before it is overwritten,
// which halves the memory traffic and the time.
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
        PixelsOneByOne(in, m, PixelsBy(layout.vectors, in, m, layout.width, out), layout.width, out);
    }
    FenceStreams(layout.vectors);
}

}  // namespace

Yuv420ToRgba::Yuv420ToRgba(Vectors vectors) : vectors_(Available(vectors)) {}
Yuv420ToRgba::~Yuv420ToRgba() = default;

// swscale shortens its filters for pictures of a few chroma samples; those
// are left to it.
bool Yuv420ToRgba::Takes(const AVFrame& frame) {
    return (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) && frame.width >= 16 &&
           frame.height >= 16;
}

void Yuv420ToRgba::Convert(const AVFrame& frame, int matrix, bool fullRange, uint8_t* rgba, int rows) {
    if (!layout_ || layout_->width != frame.width || layout_->height != frame.height)
        layout_ = std::make_unique<Layout>(frame.width, frame.height, vectors_);
    ConvertRows(frame, MatrixOf(matrix, fullRange), *layout_, rgba, rows);
}

}  // namespace ffglhost
