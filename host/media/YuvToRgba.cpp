#include "host/media/YuvToRgba.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace ffglhost {
namespace {

// The bicubic kernel swscale uses by default (B = 0, C = 0.6), at distance d.
float Cubic(float d) {
    d = std::fabs(d);
    if (d >= 2.0f)
        return 0.0f;
    return d < 1.0f ? 1.4f * d * d * d - 2.4f * d * d + 1.0f : -0.6f * d * d * d + 3.0f * d * d - 4.8f * d + 2.4f;
}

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
            taps.weight[i][k] = Cubic(static_cast<float>(source - (first + k)));
            total += taps.weight[i][k];
        }
        for (float& weight : taps.weight[i])
            weight /= total;
    }
    return taps;
}

struct Matrix {
    float luma, lumaOffset;
    float vToR, uToG, vToG, uToB;
};

// swscale's own coefficients for the matrix, in its 16.16 form, which are
// scaled for limited-range chroma.
Matrix MatrixOf(int matrix, bool fullRange) {
    const int* table = sws_getCoefficients(matrix);
    const float unit = (fullRange ? 224.0f / 255.0f : 1.0f) / 65536.0f;
    return {fullRange ? 1.0f : 255.0f / 219.0f, fullRange ? 0.0f : 16.0f, table[0] * unit, -table[2] * unit,
            -table[3] * unit, table[1] * unit};
}

uint32_t Channel(float value) {
    return static_cast<uint32_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Chroma rows interpolated to the full width, as swscale's horizontal pass
// leaves them (its 15-bit store caps them just under 256), kept for the
// few output rows that read each.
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

    const float* Row(int index) {
        Slot& slot = slots_[index % kSlots];
        if (slot.index != index) {
            Widen(in_ + static_cast<ptrdiff_t>(index) * stride_, slot.row.data());
            slot.index = index;
        }
        return slot.row.data();
    }

private:
    // Through each output pixel's own taps; for even widths, away from the
    // edges, through the two patterns the taps then repeat in, so the
    // compiler can keep whole vectors of pixels in flight.
    void Widen(const uint8_t* in, float* __restrict out) {
        constexpr float kCap = 32767.0f / 128.0f;
        const int half = (width_ + 1) / 2;
        int from = 0, to = width_;
        if (width_ % 2 == 0 && width_ >= 16) {
            const std::array<float, kTaps>& even = columns_.weight[8];  // an even pixel inside
            const float a = even[0], b = even[1], c = even[2], d = even[3];
            float* __restrict e = evens_.data();
            float* __restrict o = odds_.data();
            for (int m = 2; m < half - 2; ++m) {
                e[m] = a * in[m - 2] + b * in[m - 1] + c * in[m] + d * in[m + 1];
                o[m] = d * in[m - 1] + c * in[m] + b * in[m + 1] + a * in[m + 2];
            }
            for (int m = 2; m < half - 2; ++m) {
                out[2 * m] = std::min(e[m], kCap);
                out[2 * m + 1] = std::min(o[m], kCap);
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
            out[x] = std::min(value, kCap);
        }
    }

    // Five rows in use at once; eight keeps every one of them in place.
    static constexpr int kSlots = 8;
    struct Slot {
        int index = -1;
        std::vector<float> row;
    };
    const Taps& columns_;
    const int width_;
    const uint8_t* in_ = nullptr;
    int stride_ = 0;
    std::array<Slot, kSlots> slots_;
    std::vector<float> evens_ = std::vector<float>(width_), odds_ = std::vector<float>(width_);
};

}  // namespace

// Everything that depends only on the picture's size.
struct Yuv420ToRgba::Layout {
    Layout(int w, int h)
        : width(w),
          height(h),
          columns(TapsFor(w, (w + 1) / 2)),
          lines(TapsFor(h, (h + 1) / 2)),
          u(columns, w),
          v(columns, w),
          cb(w),
          cr(w) {}

    const int width, height;
    const Taps columns, lines;
    WideRows u, v;
    std::vector<float> cb, cr;  // the output row's chroma
};

namespace {

// Twice the lanes where the processor has them; the same arithmetic, so the
// same pixels.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void ConvertRows(const AVFrame& frame, const Matrix& m, Yuv420ToRgba::Layout& layout, uint8_t* rgba, int rows) {
    const int width = layout.width;
    layout.u.Begin(frame, 1);
    layout.v.Begin(frame, 2);
    for (int y = 0; y < layout.height; ++y) {
        const std::array<int, kTaps>& at = layout.lines.at[y];
        const std::array<float, kTaps>& w = layout.lines.weight[y];
        // Away from the edges one of the five taps weighs nothing.
        const int first = w[0] == 0.0f ? 1 : 0;
        const bool four = first == 1 || w[4] == 0.0f;
        for (auto [wide, out] : {std::pair{&layout.u, layout.cb.data()}, std::pair{&layout.v, layout.cr.data()}}) {
            const float* __restrict r0 = wide->Row(at[first]);
            const float* __restrict r1 = wide->Row(at[first + 1]);
            const float* __restrict r2 = wide->Row(at[first + 2]);
            const float* __restrict r3 = wide->Row(at[first + 3]);
            const float w0 = w[first], w1 = w[first + 1], w2 = w[first + 2], w3 = w[first + 3];
            float* __restrict o = out;
            if (four) {
                for (int x = 0; x < width; ++x)
                    o[x] = w0 * r0[x] + w1 * r1[x] + w2 * r2[x] + w3 * r3[x] - 128.0f;
            } else {
                const float* __restrict r4 = wide->Row(at[4]);
                for (int x = 0; x < width; ++x)
                    o[x] = w0 * r0[x] + w1 * r1[x] + w2 * r2[x] + w3 * r3[x] + w[4] * r4[x] - 128.0f;
            }
        }
        const uint8_t* __restrict luma = frame.data[0] + static_cast<ptrdiff_t>(y) * frame.linesize[0];
        uint8_t* __restrict out = rgba + static_cast<ptrdiff_t>(y) * rows;
        const float* __restrict u = layout.cb.data();
        const float* __restrict v = layout.cr.data();
        // A whole pixel a store: red, green, blue, opaque, in memory order.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the pixel is packed lowest byte first");
        for (int x = 0; x < width; ++x) {
            const float l = m.luma * (luma[x] - m.lumaOffset);
            const uint32_t pixel = Channel(l + m.vToR * v[x]) | Channel(l + m.uToG * u[x] + m.vToG * v[x]) << 8 |
                                   Channel(l + m.uToB * u[x]) << 16 | 0xFF000000u;
            std::memcpy(out + 4 * x, &pixel, sizeof pixel);
        }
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
