#include "host/media/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/media/MediaFrame.h"

namespace ffglhost {
namespace {

bool IsVideo(const AVStream* s) {
    return s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
}

bool IsCoverArt(const AVStream* s) {
    return (s->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// How FFmpeg's command line ranks video streams (fftools/ffmpeg_opt.c): the
// larger picture, with a stream that had packets while probing and one
// flagged default weighing more than any difference of size; cover art
// only when nothing else is there.
int64_t Rank(const AVStream* s) {
    if (IsCoverArt(s))
        return 1;
    return int64_t{s->codecpar->width} * s->codecpar->height +
           100000000 * int64_t{(s->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) != 0} +
           5000000 * int64_t{(s->disposition & AV_DISPOSITION_DEFAULT) != 0};
}

// "1 (640x360 h264)", as a note names a stream.
std::string Named(const AVStream* s) {
    if (IsCoverArt(s))
        return std::to_string(s->index) + " (cover art)";
    return std::to_string(s->index) + " (" + std::to_string(s->codecpar->width) + "x" +
           std::to_string(s->codecpar->height) + " " + avcodec_get_name(s->codecpar->codec_id) + ")";
}

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// VP8 and VP9 carry alpha as a second picture beside the first (Matroska's
// BlockAdditional, announced by alpha_mode), which only libvpx's decoders
// read; FFmpeg's own give the picture without it.
const char* AlphaDecoderName(const AVStream* s) {
    const AVDictionaryEntry* mode = av_dict_get(s->metadata, "alpha_mode", nullptr, 0);
    if (!mode || std::strcmp(mode->value, "1") != 0)
        return nullptr;
    switch (s->codecpar->codec_id) {
    case AV_CODEC_ID_VP9:
        return "libvpx-vp9";
    case AV_CODEC_ID_VP8:
        return "libvpx";
    default:
        return nullptr;
    }
}

bool ClaimsAlpha(const AVStream* s) {
    const AVDictionaryEntry* mode = av_dict_get(s->metadata, "alpha_mode", nullptr, 0);
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(s->codecpar->format));
    return (mode && std::strcmp(mode->value, "1") == 0) || (format && (format->flags & AV_PIX_FMT_FLAG_ALPHA));
}

bool HasAlpha(int format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

}  // namespace

VideoDecoder::~VideoDecoder() {
    av_frame_free(&upcoming_);
    av_frame_free(&previous_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
}

bool VideoDecoder::Open(AVFormatContext* format, const DecodeOptions& options, std::string* error) {
    format_ = format;
    options_ = options;
    return Choose(options.stream, error) && Start(error);
}

bool VideoDecoder::Choose(int asked, std::string* error) {
    std::vector<std::string> videos, pictures;
    int64_t best = -1;
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVStream* s = format_->streams[i];
        if (!IsVideo(s))
            continue;
        videos.push_back(Named(s));
        if (!IsCoverArt(s))
            pictures.push_back(videos.back());
        if (Rank(s) > best) {
            best = Rank(s);
            stream_ = static_cast<int>(i);
        }
    }
    if (videos.empty()) {
        *error = "no video in it";
        return false;
    }
    if (asked >= 0) {
        const std::string listed = "; its video " + std::string(videos.size() == 1 ? "stream is " : "streams are ") +
                                   Listed(videos);
        if (asked >= static_cast<int>(format_->nb_streams)) {
            *error = "it has no stream " + std::to_string(asked) + listed;
            return false;
        }
        if (!IsVideo(format_->streams[asked])) {
            const char* type = av_get_media_type_string(format_->streams[asked]->codecpar->codec_type);
            *error = "its stream " + std::to_string(asked) + " is " + (type ? type : "not video") + listed;
            return false;
        }
        stream_ = asked;
    } else if (pictures.size() > 1) {
        choice_ = "video streams " + Listed(pictures) + "; taking " + std::to_string(stream_) + ", the one FFmpeg takes";
    }
    AVStream* s = format_->streams[stream_];
    first_ = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    const AVRational rate = av_guess_frame_rate(format_, s, nullptr);
    if (rate.num > 0 && rate.den > 0)
        step_ = av_rescale_q(1, av_inv_q(rate), s->time_base);
    return true;
}

bool VideoDecoder::Start(std::string* error) {
    const AVStream* s = format_->streams[stream_];
    const char* alphaName = AlphaDecoderName(s);
    const AVCodec* decoder = alphaName ? avcodec_find_decoder_by_name(alphaName) : nullptr;
    if (!decoder)
        decoder = avcodec_find_decoder(s->codecpar->codec_id);
    if (!decoder) {
        *error = "no decoder for its video";
        return false;
    }
    codec_ = avcodec_alloc_context3(decoder);
    packet_ = av_packet_alloc();
    upcoming_ = av_frame_alloc();
    previous_ = av_frame_alloc();
    if (!codec_ || !packet_ || !upcoming_ || !previous_) {
        *error = "out of memory";
        return false;
    }
    avcodec_parameters_to_context(codec_, s->codecpar);
    // Frame threads where the decoder has them, else slices, as FFmpeg's
    // command line decodes.
    codec_->thread_count = options_.threads;
    codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (const int code = avcodec_open2(codec_, decoder, nullptr); code < 0) {
        *error = WithMediaError(std::string("cannot start the ") + decoder->name + " decoder", code);
        return false;
    }
    return true;
}

void VideoDecoder::Restart() {
    avcodec_flush_buffers(codec_);
    av_frame_unref(upcoming_);
    av_frame_unref(previous_);
    hasUpcoming_ = hasPrevious_ = false;
    previousPts_ = INT64_MIN;
    draining_ = ended_ = brokeOff_ = false;
    errors_ = lostCount_ = 0;
    damaged_ = false;
    heldAt_.clear();
}

VideoDecoder::Landing VideoDecoder::TryFrom(int64_t at, bool firstByte, std::string* error) {
    Restart();
    const int sought = firstByte ? av_seek_frame(format_, -1, 0, AVSEEK_FLAG_BYTE)
                                 : avformat_seek_file(format_, stream_, INT64_MIN, at, at, 0);
    if (sought < 0)
        return Landing::Refused;
    // Frames decoded from where a seek lands mid-GOP lack their references;
    // decoding starts at the next keyframe.
    awaitKeyframe_ = !firstByte;
    const int code = Decode(upcoming_, error);
    if (code != 0 && code != AVERROR_EOF)
        return Landing::Failed;
    hasUpcoming_ = code == 0;
    return hasUpcoming_ && upcoming_->best_effort_timestamp <= target_ ? Landing::AtOrBefore : Landing::After;
}

bool VideoDecoder::SeekTo(int64_t pts, std::string* error) {
    target_ = pts;
    const int64_t second = std::max<int64_t>(1, av_rescale_q(1, AVRational{1, 1}, format_->streams[stream_]->time_base));
    // An index (MP4, MOV, Matroska, WebM, AVI) lands on the keyframe before
    // the point; a search through the timestamps in the bytes (MPEG-TS) may
    // land after it, and a keyframe's frames may start after its packet's
    // time. Each try that lands after the point starts further back, down
    // to a second before the first frame.
    Landing landing = Landing::Refused;
    bool sought = false;
    for (int64_t back = 0;; back = back ? back * 2 : second) {
        const int64_t at = std::max(pts - back, first_ - second);
        landing = TryFrom(at, false, error);
        sought = sought || landing != Landing::Refused;
        if (landing == Landing::AtOrBefore || landing == Landing::Failed)
            return landing == Landing::AtOrBefore;
        if (at == first_ - second)
            break;
    }
    // Still after it: the search missed the first keyframe, or the first
    // frame comes after the point. From the first byte, as a file is read
    // from its start, where the container seeks by bytes.
    if (!(format_->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
        const Landing fromStart = TryFrom(0, true, error);
        if (fromStart == Landing::Failed)
            return false;
        if (fromStart != Landing::Refused)
            return true;
    }
    if (!sought) {
        *error = "it cannot be sought in";
        return false;
    }
    // The first frame there is, is after the point.
    return TryFrom(first_ - second, false, error) != Landing::Failed;
}

bool VideoDecoder::Bad(int code, std::string* error) {
    if (options_.strict || code == AVERROR(ENOMEM)) {
        *error = WithMediaError("a frame does not decode", code);
        return false;
    }
    ++errors_;
    damaged_ = true;
    return true;
}

void VideoDecoder::Arrived(const AVFrame& frame) {
    if (std::exchange(firstFrame_, false) && ClaimsAlpha(format_->streams[stream_]) && !HasAlpha(frame.format)) {
        const char* reader = AlphaDecoderName(format_->streams[stream_]);
        alphaLost_ = std::string("its alpha does not come through FFmpeg's ") + codec_->codec->name +
                     " decoder, so the frames are opaque";
        if (reader && std::strcmp(reader, codec_->codec->name) != 0)
            alphaLost_ += std::string(" (") + reader + ", which reads it, is not in this FFmpeg)";
    }
    damaged_ = damaged_ || frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT);
}

int VideoDecoder::Decode(AVFrame* frame, std::string* error) {
    for (;;) {
        int code = avcodec_receive_frame(codec_, frame);
        if (code == 0) {
            Arrived(*frame);
            return 0;
        }
        if (code == AVERROR_EOF)
            return code;
        if (code != AVERROR(EAGAIN)) {
            if (!Bad(code, error))
                return code;
            continue;
        }
        if (draining_)
            return AVERROR_EOF;
        code = av_read_frame(format_, packet_);
        if (code < 0) {
            // FFmpeg's command line takes any failure to read as the end of
            // the input, and decodes what it has.
            if (code != AVERROR_EOF && options_.strict) {
                *error = WithMediaError("the file breaks off", code);
                return code;
            }
            brokeOff_ = code != AVERROR_EOF;
            draining_ = true;
            avcodec_send_packet(codec_, nullptr);
            continue;
        }
        const bool taken = packet_->stream_index == stream_ && (!awaitKeyframe_ || (packet_->flags & AV_PKT_FLAG_KEY));
        if (taken) {
            awaitKeyframe_ = false;
            damaged_ = damaged_ || (packet_->flags & AV_PKT_FLAG_CORRUPT);
            code = avcodec_send_packet(codec_, packet_);
        }
        av_packet_unref(packet_);
        if (taken && code < 0 && !Bad(code, error))
            return code;
    }
}

void VideoDecoder::Ended() {
    ended_ = true;
    const AVStream* s = format_->streams[stream_];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        announcedLength_ = static_cast<double>(s->duration) * av_q2d(s->time_base);
    const double step = static_cast<double>(step_) * av_q2d(s->time_base);
    const int64_t lasts = previous_->pkt_duration > 0 ? previous_->pkt_duration : step_;
    const double end = hasPrevious_ ? Seconds(previousPts_ + lasts) : 0.0;
    // Containers round their lengths; two frames short is a file cut short.
    if (brokeOff_ || (announcedLength_ > 0.0 && end < announcedLength_ - 2.0 * step))
        endedEarlyAt_ = end;
}

int VideoDecoder::Next(AVFrame* frame, std::string* error) {
    for (;;) {
        if (!hasUpcoming_ && !ended_) {
            const int code = Decode(upcoming_, error);
            if (code != 0 && code != AVERROR_EOF)
                return code;
            hasUpcoming_ = code == 0;
            if (!hasUpcoming_)
                Ended();
        }
        if (!hasUpcoming_)
            return AVERROR_EOF;
        const int64_t pts = upcoming_->best_effort_timestamp;
        // Once the stream shows damage, a gap after a frame longer than it
        // lasts is a lost frame (its packet failed, or the container lost
        // it whole), shown as the frame before so the timeline keeps its
        // length. Before, a gap is the footage's own timing.
        const int64_t step = previous_->pkt_duration > 0 ? previous_->pkt_duration : step_;
        if (damaged_ && hasPrevious_ && pts != AV_NOPTS_VALUE && previousPts_ != INT64_MIN && step > 0 &&
            pts - previousPts_ > step + step / 2) {
            if (options_.strict) {
                char at[48];
                std::snprintf(at, sizeof at, "a frame does not decode (at %.2f s)", Seconds(previousPts_ + step));
                *error = at;
                return AVERROR_INVALIDDATA;
            }
            previousPts_ += step;
            ++lostCount_;
            if (previousPts_ < target_)
                continue;
            av_frame_ref(frame, previous_);
            frame->pts = frame->best_effort_timestamp = previousPts_;
            heldAt_.push_back(Seconds(previousPts_));
            return 0;
        }
        hasUpcoming_ = false;
        // After damage a decoder can give a frame late; it would run the
        // timeline backwards.
        if (damaged_ && hasPrevious_ && pts != AV_NOPTS_VALUE && pts <= previousPts_) {
            av_frame_unref(upcoming_);
            continue;
        }
        av_frame_unref(previous_);
        av_frame_ref(previous_, upcoming_);
        hasPrevious_ = true;
        if (pts != AV_NOPTS_VALUE)
            previousPts_ = pts;
        if (pts != AV_NOPTS_VALUE && pts < target_) {
            av_frame_unref(upcoming_);
            continue;
        }
        av_frame_move_ref(frame, upcoming_);
        return 0;
    }
}

double VideoDecoder::Seconds(int64_t pts) const {
    return static_cast<double>(pts - first_) * av_q2d(format_->streams[stream_]->time_base);
}

}  // namespace ffglhost
