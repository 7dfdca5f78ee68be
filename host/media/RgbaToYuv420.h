// RGBA8 pictures to 8-bit 4:2:0 in limited range (what H.264 files take), as
// swscale's accurate path computes them within one step per sample, at a
// fraction of its cost: each chroma sample from the average of two
// neighbouring pixels across and a bicubic filter over eight rows down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace ffglhost {

class RgbaToYuv420 {
public:
    RgbaToYuv420();
    ~RgbaToYuv420();
    RgbaToYuv420(const RgbaToYuv420&) = delete;
    RgbaToYuv420& operator=(const RgbaToYuv420&) = delete;

    // Whether Convert takes pictures of this size; others go through swscale.
    static bool Takes(int width, int height);

    // The picture at `rgba` into `out` (a yuv420p frame of its size); `rows`
    // is the step from one row to the next, negative to read the picture
    // bottom row first. matrix: an SWS_CS_* value. The filter and row
    // buffers are laid out again only when the size changes.
    void Convert(const uint8_t* rgba, ptrdiff_t rows, int matrix, AVFrame& out);

    struct Layout;

private:
    std::unique_ptr<Layout> layout_;
};

}  // namespace ffglhost
