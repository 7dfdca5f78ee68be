// One swscale conversion of whole pictures, its rows shared out to slice
// threads: the same pixels sws_scale gives, on every core. A picture may be
// read or written bottom row first (a negative stride), which flips it on the
// way at no cost.
#pragma once

#include <cstdint>
#include <optional>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;
struct SwsContext;

namespace ffglhost {

struct PictureShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;

    bool operator==(const PictureShape& other) const {
        return width == other.width && height == other.height && format == other.format;
    }
};

// The YUV side's matrix and the ranges of both sides.
struct YuvDetails {
    int matrix = 0;  // an SWS_CS_* value
    bool sourceFull = false;
    bool targetFull = true;

    bool operator==(const YuvDetails& other) const {
        return matrix == other.matrix && sourceFull == other.sourceFull && targetFull == other.targetFull;
    }
};

class PictureConversion {
public:
    PictureConversion() = default;
    ~PictureConversion();
    PictureConversion(const PictureConversion&) = delete;
    PictureConversion& operator=(const PictureConversion&) = delete;

    // Made again only when something changed. Without yuv details swscale
    // keeps its own. threads: 0 for one per core. False when swscale has no
    // such conversion.
    bool Prepare(const PictureShape& from, const PictureShape& to, int flags, const std::optional<YuvDetails>& yuv,
                 int threads);

    // Converts a decoded frame, or planes of our own, into the target.
    // Negative strides read or write rows bottom first. FFmpeg's result code.
    int Convert(const AVFrame& from, uint8_t* const to[4], const int toStride[4]);
    int Convert(const uint8_t* const from[4], const int fromStride[4], AVFrame& to);

private:
    int Run(const AVFrame& from, AVFrame& to);

    SwsContext* context_ = nullptr;
    PictureShape from_, to_;
    int flags_ = 0;
    std::optional<YuvDetails> yuv_;
    int threads_ = -1;
    AVFrame* wrappedFrom_ = nullptr;
    AVFrame* wrappedTo_ = nullptr;
};

}  // namespace ffglhost
