#include "host/media/FrameFitter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ffglhost {

FrameFitter::~FrameFitter() {
    sws_freeContext(scaler_);
}

const MediaFrame& FrameFitter::Fitted(const MediaFrame& frame, int width, int height, Fit fit, bool exact) {
    const int64_t across = int64_t{frame.width} * height, down = int64_t{frame.height} * width;
    if (frame.width == width && frame.height == height)
        return frame;
    // The whole frame onto the whole viewport: the plugin does it, when there is one.
    if (fit == Fit::Stretch || across == down) {
        if (!exact)
            return frame;
        fit = Fit::Stretch;
    }
    // The part of the frame that is shown (cover) and where it lands (contain).
    const bool wider = across > down;
    int sourceX = 0, sourceY = 0, sourceW = frame.width, sourceH = frame.height;
    int targetX = 0, targetY = 0, targetW = width, targetH = height;
    if (fit == Fit::Cover && wider) {
        sourceW = std::max(1, static_cast<int>(std::lround(static_cast<double>(frame.height) * width / height)));
        sourceX = (frame.width - sourceW) / 2;
    } else if (fit == Fit::Cover) {
        sourceH = std::max(1, static_cast<int>(std::lround(static_cast<double>(frame.width) * height / width)));
        sourceY = (frame.height - sourceH) / 2;
    } else if (fit == Fit::Contain && wider) {
        targetH = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * frame.height / frame.width)));
        targetY = (height - targetH) / 2;
    } else if (fit == Fit::Contain) {
        targetW = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * frame.width / frame.height)));
        targetX = (width - targetW) / 2;
    }
    scaler_ = sws_getCachedContext(scaler_, sourceW, sourceH, AV_PIX_FMT_RGBA, targetW, targetH, AV_PIX_FMT_RGBA,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    fitted_.width = width;
    fitted_.height = height;
    fitted_.time = frame.time;
    // Bars are transparent, and a scaled picture's alpha is left unclaimed.
    fitted_.opaque = false;
    fitted_.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
    if (!scaler_)
        return fitted_;
    // Rows run bottom-up in both; a centred crop or bar is the same either way.
    const uint8_t* source = frame.rgba.data() + (static_cast<size_t>(sourceY) * frame.width + sourceX) * 4;
    uint8_t* target = fitted_.rgba.data() + (static_cast<size_t>(targetY) * width + targetX) * 4;
    const int sourceStride = frame.width * 4, targetStride = width * 4;
    sws_scale(scaler_, &source, &sourceStride, 0, sourceH, &target, &targetStride);
    return fitted_;
}

}  // namespace ffglhost
