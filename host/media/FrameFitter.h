// How footage meets a viewport of another shape: stretched to it, fitted
// inside it with transparent bars, or covering it with the overflow cropped.
#pragma once

#include "host/media/MediaFrame.h"

struct SwsContext;

namespace ffglhost {

enum class Fit { Stretch, Contain, Cover };

class FrameFitter {
public:
    FrameFitter() = default;
    ~FrameFitter();
    FrameFitter(const FrameFitter&) = delete;
    FrameFitter& operator=(const FrameFitter&) = delete;

    // The frame as a width x height picture, premultiplied like it (bars are
    // transparent black). Stretch, or a frame of the viewport's shape, comes
    // back unchanged, as the plugin scales it to the viewport itself, unless
    // `exact` asks for the size whatever the shape (there is no plugin).
    const MediaFrame& Fitted(const MediaFrame& frame, int width, int height, Fit fit, bool exact = false);

private:
    SwsContext* scaler_ = nullptr;
    MediaFrame fitted_;
};

}  // namespace ffglhost
