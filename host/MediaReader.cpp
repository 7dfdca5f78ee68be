/*
 * Decodes the video stream of a local file, numbered image sequence or still into RGBA frames with
 * times in seconds. Open builds a State step by step, from demuxer to chosen stream to decoder,
 * and a failed step drops it with the reason in the error text. Next alternates between taking
 * frames out of the decoder and feeding it packets, and hands each frame to Convert for colours,
 * row order, alpha and time. Times depend on what State remembers of earlier frames.
 */
#include "host/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace ffglhost {

std::string MediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The explicit protocol keeps FFmpeg from taking a colon in the name as the end of a protocol:
// "a:b.mp4" becomes "file:a:b.mp4".
std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

// A stream that names its matrix keeps it; otherwise the size decides. An untagged 1280x720
// picture gets BT.709, an untagged 720x576 one SMPTE 170M, since it exceeds neither limit.
int YuvMatrixOf(int colorspace, int width, int height) {
    if (colorspace != AVCOL_SPC_UNSPECIFIED && colorspace != AVCOL_SPC_RESERVED)
        return colorspace;
    return width > 1024 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

void QuietMediaLibraries() {
    av_log_set_level(AV_LOG_QUIET);
}

std::string PixelFormatName(int format) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
    return name ? name : "unknown";
}

void FlipRows(uint8_t* rgba, int width, int height) {
    const size_t stride = static_cast<size_t>(width) * 4;
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(rgba + top * stride, rgba + (top + 1) * stride, rgba + bottom * stride);
}

// Owns the FFmpeg objects of one input. The free functions in the destructor accept null pointers,
// so a State that Open gives up halfway is released the same way as a complete one.
struct MediaReader::State {
    std::string path;
    double fps = 30.0;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int64_t firstPts = AV_NOPTS_VALUE;
    int64_t decoded = 0;
    bool draining = false;

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool Fail(const std::string& what, int code, std::string* error) const {
        *error = "cannot read " + path + ": " + what + (code ? " (" + MediaErrorText(code) + ")" : "");
        return false;
    }
    bool Convert(MediaFrame& out, std::string* error);
};

namespace {

// "shot_%04d.png" names a numbered sequence unless a file has that very name.
bool IsSequencePattern(const std::string& path) {
    // av_get_frame_filename returns 0 only when it can put a number into the pattern, so a stray
    // percent sign does not make a sequence.
    char first[4096];
    return path.find('%') != std::string::npos && !std::filesystem::exists(path) &&
           av_get_frame_filename(first, sizeof first, path.c_str(), 1) == 0;
}

void Premultiply(std::vector<uint8_t>& rgba) {
    // Adding 127 before dividing rounds to the nearest value: 201 at alpha 128 gives (25728 + 127)
    // / 255 = 101, where plain division would give 100.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
}

}  // namespace

bool MediaReader::State::Convert(MediaFrame& out, std::string* error) {
    const int w = frame->width, h = frame->height;
    const auto source = static_cast<AVPixelFormat>(frame->format);
    // Reuses the scaler while size and format stay the same and replaces it when a frame arrives
    // with others, so both may change in mid-stream.
    scaler = sws_getCachedContext(scaler, w, h, source, w, h, AV_PIX_FMT_RGBA,
                                  SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    if (!scaler)
        return Fail(std::string("unsupported pixel format ") + PixelFormatName(source), 0, error);
    const int* coefficients = sws_getCoefficients(YuvMatrixOf(frame->colorspace, w, h));
    // The source counts as full range only when the frame is tagged so; the output is full range.
    // 1 << 16 is 1.0 in 16.16 fixed point, which leaves contrast and saturation unchanged.
    sws_setColorspaceDetails(scaler, coefficients, frame->color_range == AVCOL_RANGE_JPEG, coefficients, 1, 0,
                             1 << 16, 1 << 16);
    out.width = w;
    out.height = h;
    out.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    uint8_t* destination = out.rgba.data();
    const int stride = w * 4;
    sws_scale(scaler, frame->data, frame->linesize, 0, h, &destination, &stride);
    FlipRows(out.rgba.data(), w, h);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA))
        Premultiply(out.rgba);

    const AVStream* s = format->streams[stream];
    const int64_t pts = frame->best_effort_timestamp;
    // Without a timestamp the frame number gives the time: with 3 frames already decoded at 30
    // fps, this one is at 0.1 s.
    if (pts == AV_NOPTS_VALUE) {
        out.time = decoded / fps;
    } else {
        if (firstPts == AV_NOPTS_VALUE)
            firstPts = pts;
        // With a time base of 1/90000, a first timestamp of 9000 and one of 18000 now, the time is
        // 9000 / 90000 = 0.1 s.
        out.time = static_cast<double>(pts - firstPts) * av_q2d(s->time_base);
    }
    ++decoded;
    return true;
}

MediaReader::MediaReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaReader::~MediaReader() = default;

std::unique_ptr<MediaReader> MediaReader::Open(const std::string& path, double fps, std::string* error) {
    auto s = std::make_unique<State>();
    s->path = path;
    s->fps = fps;
    AVDictionary* options = nullptr;
    // Keeps FFmpeg to its file protocol, also for whatever a playlist-like input refers to.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.9g", fps);
    av_dict_set(&options, "framerate", rate, 0);
    const AVInputFormat* forced = nullptr;
    if (IsSequencePattern(path)) {
        forced = av_find_input_format("image2");
        av_dict_set(&options, "pattern_type", "sequence", 0);
    }
    int code = avformat_open_input(&s->format, FileUrl(path).c_str(), forced, &options);
    av_dict_free(&options);
    if (code < 0) {
        s->Fail("not a file FFmpeg can open", code, error);
        return nullptr;
    }
    if ((code = avformat_find_stream_info(s->format, nullptr)) < 0) {
        s->Fail("no stream information", code, error);
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (s->stream < 0 || !decoder) {
        s->Fail(s->stream == AVERROR_DECODER_NOT_FOUND ? "no decoder for its video" : "no video in it", 0, error);
        return nullptr;
    }
    s->codec = avcodec_alloc_context3(decoder);
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->codec || !s->packet || !s->frame) {
        s->Fail("out of memory", 0, error);
        return nullptr;
    }
    avcodec_parameters_to_context(s->codec, s->format->streams[s->stream]->codecpar);
    if ((code = avcodec_open2(s->codec, decoder, nullptr)) < 0) {
        s->Fail(std::string("cannot start the ") + decoder->name + " decoder", code, error);
        return nullptr;
    }
    if (s->codec->width <= 0 || s->codec->height <= 0) {
        s->Fail("its video has no size", 0, error);
        return nullptr;
    }
    return std::unique_ptr<MediaReader>(new MediaReader(std::move(s)));
}

bool MediaReader::Next(MediaFrame& out, std::string* error) {
    State& s = *state_;
    error->clear();
    // Frames are taken out before a packet goes in, since one packet can yield none or several.
    // EAGAIN from the decoder asks for more input, which the rest of the loop supplies.
    for (;;) {
        int code = avcodec_receive_frame(s.codec, s.frame);
        if (code == 0) {
            const bool ok = s.Convert(out, error);
            av_frame_unref(s.frame);
            return ok;
        }
        if (code == AVERROR_EOF)
            return false;
        if (code != AVERROR(EAGAIN))
            return s.Fail("a frame does not decode", code, error);
        if (s.draining)
            return false;
        code = av_read_frame(s.format, s.packet);
        if (code == AVERROR_EOF) {
            s.draining = true;
            // A null packet tells the decoder that the input is over, so it releases the frames it
            // still holds back; the loop then collects them until AVERROR_EOF.
            avcodec_send_packet(s.codec, nullptr);
            continue;
        }
        if (code < 0)
            return s.Fail("the file breaks off", code, error);
        if (s.packet->stream_index == s.stream)
            code = avcodec_send_packet(s.codec, s.packet);
        av_packet_unref(s.packet);
        if (code < 0)
            return s.Fail("a frame does not decode", code, error);
    }
}

int MediaReader::width() const {
    return state_->codec->width;
}

int MediaReader::height() const {
    return state_->codec->height;
}

bool MediaReader::hasAlpha() const {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(state_->codec->pix_fmt);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

double MediaReader::frameRate() const {
    const AVRational rate = av_guess_frame_rate(state_->format, state_->format->streams[state_->stream], nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : state_->fps;
}

// Prefers the container's own count, then the stream's duration, then the whole file's. A duration
// of 10 s at 29.97 fps gives 299.7, rounded to 300; with no duration the result is 0.
int64_t MediaReader::frameCountHint() const {
    const AVStream* stream = state_->format->streams[state_->stream];
    if (stream->nb_frames > 0)
        return stream->nb_frames;
    double seconds = 0.0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        seconds = stream->duration * av_q2d(stream->time_base);
    else if (state_->format->duration > 0)
        seconds = static_cast<double>(state_->format->duration) / AV_TIME_BASE;
    return static_cast<int64_t>(std::llround(seconds * frameRate()));
}

}  // namespace ffglhost
