/*
 * Wraps an FFmpeg filter graph with one buffer source and one sink. Open builds it from the first
 * frame's properties; afterwards frames go in through Send and come out through Receive, and Close
 * marks the end so that the filters can give up what they still hold.
 */
#include "host/media/FrameFilter.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}

#include <cstdio>

#include "host/media/MediaFrame.h"
#include "host/media/MediaWriter.h"

namespace ffglhost {

std::unique_ptr<FrameFilter> FrameFilter::Open(const std::string& chain, const AVFrame& first, int timeBaseNum,
                                               int timeBaseDen, std::string* error) {
    // Owned from the start, so each early return frees the graph through the destructor.
    auto filter = std::unique_ptr<FrameFilter>(new FrameFilter());
    filter->graph_ = avfilter_graph_alloc();
    if (!filter->graph_) {
        *error = "out of memory";
        return nullptr;
    }
    // An unset aspect has a numerator of 0 and is taken as square pixels.
    const AVRational aspect = first.sample_aspect_ratio.num > 0 ? first.sample_aspect_ratio : AVRational{1, 1};
    char arguments[192];
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  first.width, first.height, first.format, timeBaseNum, timeBaseDen, aspect.num, aspect.den);
    const int code =
        BuildFilterChain(filter->graph_, "buffer", arguments, "buffersink", chain, &filter->source_, &filter->sink_);
    if (code < 0) {
        *error = "cannot set up " + chain + " (" + MediaErrorText(code) + ")";
        return nullptr;
    }
    // Read from the sink, since a filter such as fps changes the time base.
    filter->secondsPerTick_ = av_q2d(av_buffersink_get_time_base(filter->sink_));
    return filter;
}

FrameFilter::~FrameFilter() {
    avfilter_graph_free(&graph_);
}

int FrameFilter::Send(AVFrame* frame) {
    return av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

void FrameFilter::Close(int64_t endPts) {
    av_buffersrc_close(source_, endPts, AV_BUFFERSRC_FLAG_PUSH);
}

int FrameFilter::Receive(AVFrame* frame) {
    return av_buffersink_get_frame(sink_, frame);
}

}  // namespace ffglhost
