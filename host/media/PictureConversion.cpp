/*
 * Wraps one swscale context that is kept between pictures. Prepare must succeed before either
 * Convert, because it builds the context and stores the shapes that Convert gives to raw planes.
 * Each Convert dresses the caller's planes as a frame, and Run scales it against the other frame
 * and then lets the planes go.
 */
#include "host/media/PictureConversion.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ffglhost {
namespace {

void KeepMemory(void*, uint8_t*) {}

// Points `frame` at planes it does not own. swscale's frame calls take a
// reference to each frame, and a frame without a buffer would be copied
// whole first, so the planes are wrapped in one that frees nothing.
int Wrap(AVFrame* frame, const PictureShape& shape, const uint8_t* const planes[4], const int strides[4]) {
    av_frame_unref(frame);
    frame->width = shape.width;
    frame->height = shape.height;
    frame->format = shape.format;
    for (int i = 0; i < 4; ++i) {
        // The cast only satisfies AVFrame's type; source planes are read, not written. With a
        // negative stride the pointer is to the last row in memory: 4 rows of 16 bytes pass base +
        // 48 and -16.
        frame->data[i] = const_cast<uint8_t*>(planes[i]);
        frame->linesize[i] = strides[i];
    }
    // The size of 1 is nominal, since the buffer only marks the frame as reference counted. The
    // caller's planes must stay valid until Run returns.
    frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(planes[0]), 1, KeepMemory, nullptr, 0);
    return frame->buf[0] ? 0 : AVERROR(ENOMEM);
}

}  // namespace

PictureConversion::~PictureConversion() {
    sws_freeContext(context_);
    av_frame_free(&wrappedFrom_);
    av_frame_free(&wrappedTo_);
}

bool PictureConversion::Prepare(const PictureShape& from, const PictureShape& to, int flags,
                                const std::optional<YuvDetails>& yuv, int threads) {
    if (context_ && from == from_ && to == to_ && flags == flags_ && threads == threads_ && yuv == yuv_)
        return true;
    sws_freeContext(context_);
    context_ = sws_alloc_context();
    if (!context_)
        return false;
    // Options have to be set before sws_init_context, which fixes the sizes, formats and thread
    // count.
    av_opt_set_int(context_, "srcw", from.width, 0);
    av_opt_set_int(context_, "srch", from.height, 0);
    av_opt_set_int(context_, "src_format", from.format, 0);
    av_opt_set_int(context_, "dstw", to.width, 0);
    av_opt_set_int(context_, "dsth", to.height, 0);
    av_opt_set_int(context_, "dst_format", to.format, 0);
    av_opt_set_int(context_, "sws_flags", flags, 0);
    av_opt_set_int(context_, "threads", threads, 0);
    if (sws_init_context(context_, nullptr, nullptr) < 0) {
        sws_freeContext(context_);
        // Cleared so that the next Prepare tries again and the destructor does not free it twice.
        context_ = nullptr;
        return false;
    }
    if (yuv) {
        // Brightness 0, with contrast and saturation at 1.0 in 16.16 fixed point, leaves the
        // colours unadjusted.
        const int* coefficients = sws_getCoefficients(yuv->matrix);
        sws_setColorspaceDetails(context_, coefficients, yuv->sourceFull, coefficients, yuv->targetFull, 0, 1 << 16,
                                 1 << 16);
    }
    from_ = from;
    to_ = to;
    flags_ = flags;
    yuv_ = yuv;
    threads_ = threads;
    if (!wrappedFrom_)
        wrappedFrom_ = av_frame_alloc();
    if (!wrappedTo_)
        wrappedTo_ = av_frame_alloc();
    return wrappedFrom_ && wrappedTo_;
}

int PictureConversion::Convert(const AVFrame& from, uint8_t* const to[4], const int toStride[4]) {
    const int code = Wrap(wrappedTo_, to_, to, toStride);
    return code < 0 ? code : Run(from, *wrappedTo_);
}

int PictureConversion::Convert(const uint8_t* const from[4], const int fromStride[4], AVFrame& to) {
    const int code = Wrap(wrappedFrom_, from_, from, fromStride);
    return code < 0 ? code : Run(*wrappedFrom_, to);
}

int PictureConversion::Run(const AVFrame& from, AVFrame& to) {
    const int code = sws_scale_frame(context_, &to, &from);
    // Only one of the two was wrapped; unreferencing the blank one does nothing.
    av_frame_unref(wrappedFrom_);
    av_frame_unref(wrappedTo_);
    return code;
}

}  // namespace ffglhost
