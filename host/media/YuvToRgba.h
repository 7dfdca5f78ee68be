// 8-bit 4:2:0 pictures (what nearly all footage decodes to) to RGBA8, as
// swscale's accurate path computes them (bicubic chroma, B = 0 and C = 0.6,
// each chroma sample centred between its luma samples, full chroma
// interpolation, the stream's matrix and range) within one step per
// channel, at a fraction of its cost. Other pictures go through swscale.
#pragma once

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

namespace ffglhost {

// Whether ConvertYuv420 takes this frame to RGBA at its own size.
bool TakesYuv420(const AVFrame& frame);

// matrix: an SWS_CS_* value; fullRange: the frame's range. `rows` may be
// negative to write the picture bottom row first.
void ConvertYuv420(const AVFrame& frame, int matrix, bool fullRange, uint8_t* rgba, int rows);

}  // namespace ffglhost
