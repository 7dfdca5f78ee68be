// A mixer's second input: footage read beside the first, each frame shown at
// the first input's times, its last frame held once it ends, as a host holds
// the last frame of a layer that stops.
#pragma once

#include <memory>
#include <string>

#include "host/media/MediaFrame.h"
#include "host/tools/RenderMedia.h"
#include "host/tools/RenderOptions.h"

namespace ffglrender {

class SecondInput {
public:
    // Opens o.secondInput with the same reading options as the first input
    // (maxSide as FrameSource::Open). Null with one line of reason in *error.
    static std::unique_ptr<SecondInput> Open(const Options& o, int maxSide, std::string* error);

    // The latest frame not after `time` (the first frame before it starts), or
    // null with the reason in *error.
    const ffglhost::MediaFrame* At(double time, std::string* error);

    int width() const { return source_->width(); }
    int height() const { return source_->height(); }

private:
    explicit SecondInput(const Options& o);

    Options options_;  // the source reads them for its whole life
    std::unique_ptr<FrameSource> source_;
    ffglhost::MediaFrame current_, next_;
    bool hasNext_ = false;
};

}  // namespace ffglrender
