// 8-bit 4:2:0 pictures (what nearly all footage decodes to) to RGBA8, as
// swscale's accurate path computes them (bicubic chroma, B = 0 and C = 0.6,
// each chroma sample centred between its luma samples, full chroma
// interpolation, the stream's matrix and range) within one step per
// channel, at a fraction of its cost. Other pictures go through swscale.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace ffglhost {

class Yuv420ToRgba {
public:
    // The vector code the rows run through: the widest the processor has, or
    // one asked for (or a narrower one, or none, where it lacks that). Every
    // one gives the same pixels.
    enum class Vectors { Widest, Avx512, Avx2, None };

    explicit Yuv420ToRgba(Vectors vectors = Vectors::Widest);
    ~Yuv420ToRgba();
    Yuv420ToRgba(const Yuv420ToRgba&) = delete;
    Yuv420ToRgba& operator=(const Yuv420ToRgba&) = delete;

    // Whether Convert takes this frame to RGBA at its own size.
    static bool Takes(const AVFrame& frame);

    // matrix: an SWS_CS_* value; fullRange: the frame's range. `rows` may be
    // negative to write the picture bottom row first. The taps and row
    // buffers are laid out again only when the frame's size changes.
    void Convert(const AVFrame& frame, int matrix, bool fullRange, uint8_t* rgba, int rows);

    struct Layout;

private:
    Vectors vectors_;
    std::unique_ptr<Layout> layout_;
};

}  // namespace ffglhost
