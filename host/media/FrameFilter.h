// Decoded pictures through a chain of FFmpeg's video filters, in the
// decoder's own pixel format: deinterlacing, a constant frame rate and HDR or
// wide-gamut colours brought to SDR BT.709, as FFmpeg's own tools do them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;

namespace ffglhost {

class FrameFilter {
public:
    // A graph for `chain` (FFmpeg's filter text) fed frames of `first`'s
    // format, size and pixel aspect, timed in timeBaseNum/timeBaseDen seconds.
    // Null with one line of reason in *error.
    static std::unique_ptr<FrameFilter> Open(const std::string& chain, const AVFrame& first, int timeBaseNum,
                                             int timeBaseDen, std::string* error);
    ~FrameFilter();
    FrameFilter(const FrameFilter&) = delete;
    FrameFilter& operator=(const FrameFilter&) = delete;

    // Hands a frame in, timed by its pts; the caller keeps its reference.
    // FFmpeg's result code.
    int Send(AVFrame* frame);
    // No more frames: the last one lasts until `endPts`.
    void Close(int64_t endPts);
    // The next filtered frame into `frame`: 0, AVERROR(EAGAIN) when more
    // frames must go in first, AVERROR_EOF after the last, or a failure.
    int Receive(AVFrame* frame);
    // What a filtered frame's pts counts.
    double secondsPerTick() const { return secondsPerTick_; }

private:
    FrameFilter() = default;

    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* source_ = nullptr;  // owned by the graph
    AVFilterContext* sink_ = nullptr;    // owned by the graph
    double secondsPerTick_ = 0.0;
};

}  // namespace ffglhost
