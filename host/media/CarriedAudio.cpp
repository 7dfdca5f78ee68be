#include "host/media/CarriedAudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <limits>

#include "host/media/MediaFrame.h"
#include "host/media/MediaWriter.h"

namespace ffglhost {
namespace {

constexpr int64_t kNoEnd = std::numeric_limits<int64_t>::max();

// Where output time 0 lies in the input: the first frame of the video stream
// the frames come from (`stream`, else the best one), as the reader times
// the frames, else the start of the file.
double OriginOf(const AVFormatContext* input, int stream) {
    const bool given = stream >= 0 && stream < int(input->nb_streams) &&
                       input->streams[stream]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    const int video =
        given ? stream : av_find_best_stream(const_cast<AVFormatContext*>(input), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (video >= 0 && input->streams[video]->start_time != AV_NOPTS_VALUE)
        return input->streams[video]->start_time * av_q2d(input->streams[video]->time_base);
    return input->start_time != AV_NOPTS_VALUE ? static_cast<double>(input->start_time) / AV_TIME_BASE : 0.0;
}

bool TakesRate(const AVCodec* encoder, int rate) {
    if (!encoder->supported_samplerates)
        return true;
    for (const int* r = encoder->supported_samplerates; *r; ++r)
        if (*r == rate)
            return true;
    return false;
}

bool TakesLayout(const AVCodec* encoder, const AVChannelLayout& layout) {
    if (!encoder->ch_layouts)
        return true;
    for (const AVChannelLayout* l = encoder->ch_layouts; l->nb_channels; ++l)
        if (av_channel_layout_compare(l, &layout) == 0)
            return true;
    return false;
}

// The input's audio stream, or -1. Finding a file's stream information
// decodes its first pictures, a whole 16000 x 16000 PNG among them (1 GB):
// it is done only when the header shows audio.
int AudioStreamOf(AVFormatContext* input) {
    bool audio = false;
    for (unsigned i = 0; i < input->nb_streams; ++i)
        audio = audio || input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (!audio || avformat_find_stream_info(input, nullptr) < 0)
        return -1;
    return av_find_best_stream(input, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// Codecs a QuickTime-family file may hold but that many players and VJ hosts
// do not decode from one (Opus and Vorbis from WebM and Matroska clips,
// FLAC): carried as AAC, which all of them play. The muxer answers what the
// file can hold; this answers what its viewers play.
constexpr AVCodecID kCarriedAsAac[] = {AV_CODEC_ID_OPUS, AV_CODEC_ID_VORBIS, AV_CODEC_ID_FLAC};

bool CarriedAsAac(AVCodecID codec) {
    return std::find(std::begin(kCarriedAsAac), std::end(kCarriedAsAac), codec) != std::end(kCarriedAsAac);
}

// Writes nowhere, and seeks as a file does, so muxers that go back to fill
// in sizes start as they would on disk.
int WriteNowhere(void*, uint8_t*, int size) {
    return size;
}

int64_t SeekNowhere(void*, int64_t offset, int whence) {
    return whence == AVSEEK_SIZE ? -1 : offset;
}

// Whether `muxer`'s kind of file starts with `audio` beside the streams it
// already has: the header is written, into nothing, as the real one will
// be. What a muxer's codec tables list is not always what it takes (Opus
// has a tag in .mov and is refused there).
bool MuxerTakes(const AVFormatContext* muxer, const AVCodecParameters* audio, AVRational timeBase) {
    AVFormatContext* probe = nullptr;
    if (avformat_alloc_output_context2(&probe, muxer->oformat, nullptr, nullptr) < 0 || !probe)
        return false;
    bool ok = true;
    const auto add = [&](const AVCodecParameters* parameters, AVRational base) {
        AVStream* stream = avformat_new_stream(probe, nullptr);
        ok = ok && stream && avcodec_parameters_copy(stream->codecpar, parameters) >= 0;
        if (ok) {
            stream->codecpar->codec_tag = 0;
            stream->time_base = base;
        }
    };
    for (unsigned i = 0; i < muxer->nb_streams; ++i)
        add(muxer->streams[i]->codecpar, muxer->streams[i]->time_base);
    add(audio, timeBase);
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferSize));
    AVIOContext* nowhere =
        buffer ? avio_alloc_context(buffer, kBufferSize, 1, nullptr, nullptr, WriteNowhere, SeekNowhere) : nullptr;
    if (!nowhere)
        av_free(buffer);
    probe->pb = nowhere;
    probe->flags |= AVFMT_FLAG_CUSTOM_IO;
    ok = ok && nowhere && avformat_write_header(probe, nullptr) >= 0;
    avformat_free_context(probe);
    if (nowhere) {
        av_freep(&nowhere->buffer);
        avio_context_free(&nowhere);
    }
    return ok;
}

// The codec's name, or for one FFmpeg does not know, the tag the file gives it.
std::string CodecNameOf(const AVCodecParameters* parameters) {
    if (parameters->codec_id != AV_CODEC_ID_NONE || !parameters->codec_tag)
        return avcodec_get_name(parameters->codec_id);
    char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
    return av_fourcc_make_string(tag, parameters->codec_tag);
}

std::string LayoutText(const AVChannelLayout& layout) {
    char text[128] = {};
    av_channel_layout_describe(&layout, text, sizeof text);
    return text;
}

}  // namespace

struct CarriedAudio::State {
    std::string path;
    AVFormatContext* input = nullptr;
    AVFormatContext* muxer = nullptr;  // not owned
    AVStream* in = nullptr;
    AVStream* out = nullptr;
    AVPacket* packet = nullptr;
    int64_t offset = 0;  // output time 0 in the input stream's time base
    bool skipBefore = false;
    bool pending = false;
    bool copy = false;
    double endTime = std::numeric_limits<double>::infinity();  // where the video ends
    int64_t endSamples = kNoEnd;                                // the same, in the encoder's samples

    // Re-encoding only.
    AVCodecContext* decoder = nullptr;
    AVCodecContext* encoder = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* decoded = nullptr;
    AVFrame* filtered = nullptr;
    AVPacket* encoded = nullptr;

    ~State() {
        avfilter_graph_free(&graph);
        av_frame_free(&decoded);
        av_frame_free(&filtered);
        av_packet_free(&encoded);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avcodec_free_context(&encoder);
        avformat_close_input(&input);
    }

    bool Fail(const std::string& what, int code, std::string* error) const {
        *error = WithMediaError(what, code);
        return false;
    }
    double Seconds(int64_t pts) const { return (pts - offset) * av_q2d(in->time_base); }
    bool OpenEncoder(std::string* error);
    bool AddStream(std::string* error);
    bool OpenFilter(std::string* error);
    bool Pump(double until, std::string* error);
    bool Process(std::string* error);
    bool Filter(AVFrame* frame, std::string* error);
    bool Encode(const AVFrame* frame, std::string* error);
    bool Write(AVPacket* out, AVRational from, std::string* error);
};

bool CarriedAudio::State::OpenEncoder(std::string* error) {
    const AVCodec* decoding = avcodec_find_decoder(in->codecpar->codec_id);
    if (!decoding)
        return Fail("this FFmpeg cannot decode it", 0, error);
    const AVCodec* encoding = avcodec_find_encoder_by_name("aac");
    if (!encoding)
        encoding = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!encoding)
        return Fail("this FFmpeg has no AAC encoder", 0, error);
    decoder = avcodec_alloc_context3(decoding);
    encoder = avcodec_alloc_context3(encoding);
    if (!decoder || !encoder)
        return Fail("out of memory", 0, error);
    avcodec_parameters_to_context(decoder, in->codecpar);
    decoder->pkt_timebase = in->time_base;
    int code = avcodec_open2(decoder, decoding, nullptr);
    if (code < 0)
        return Fail(std::string("its decoder, ") + decoding->name + ", does not start", code, error);
    if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&decoder->ch_layout, decoder->ch_layout.nb_channels);

    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = TakesRate(encoding, decoder->sample_rate) ? decoder->sample_rate : 48000;
    // Layouts AAC has no place for are mixed down to stereo.
    if (TakesLayout(encoding, decoder->ch_layout))
        av_channel_layout_copy(&encoder->ch_layout, &decoder->ch_layout);
    else
        av_channel_layout_default(&encoder->ch_layout, 2);
    encoder->bit_rate = 96000 * std::min(encoder->ch_layout.nb_channels, 6);
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(encoder, encoding, nullptr)) < 0)
        return Fail("the AAC encoder refuses its " + LayoutText(decoder->ch_layout) + " layout", code, error);
    decoded = av_frame_alloc();
    filtered = av_frame_alloc();
    encoded = av_packet_alloc();
    if (!decoded || !filtered || !encoded)
        return Fail("out of memory", 0, error);
    return OpenFilter(error);
}

// Samples before output time 0 are cut off, and the audio is converted to
// what the encoder takes, in frames of the size it wants.
bool CarriedAudio::State::OpenFilter(std::string* error) {
    graph = avfilter_graph_alloc();
    if (!graph)
        return Fail("out of memory", 0, error);
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, "time_base=1/%d:sample_rate=%d:sample_fmt=%s:channel_layout=%s",
                  decoder->sample_rate, decoder->sample_rate, av_get_sample_fmt_name(decoder->sample_fmt),
                  LayoutText(decoder->ch_layout).c_str());
    char chain[256];
    std::snprintf(chain, sizeof chain, "atrim=start_pts=0,aformat=sample_fmts=fltp:sample_rates=%d:channel_layouts=%s",
                  encoder->sample_rate, LayoutText(encoder->ch_layout).c_str());
    const int code = BuildFilterChain(graph, "abuffer", arguments, "abuffersink", chain, &source, &sink);
    if (code < 0)
        return Fail("cannot set up the audio conversion", code, error);
    if (!(encoder->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) && encoder->frame_size > 0)
        av_buffersink_set_frame_size(sink, static_cast<unsigned>(encoder->frame_size));
    return true;
}

// The output stream, once the file is sure to take it: a copy was tried
// before the encoder was opened, AAC is tried here.
bool CarriedAudio::State::AddStream(std::string* error) {
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    int code = !parameters ? AVERROR(ENOMEM)
               : copy      ? avcodec_parameters_copy(parameters, in->codecpar)
                           : avcodec_parameters_from_context(parameters, encoder);
    const AVRational timeBase = copy ? in->time_base : encoder->time_base;
    bool ok = code >= 0 || Fail("audio stream parameters", code, error);
    ok = ok && (copy || MuxerTakes(muxer, parameters, timeBase) || Fail("the file takes neither it nor AAC", 0, error));
    packet = ok ? av_packet_alloc() : nullptr;
    out = packet ? avformat_new_stream(muxer, nullptr) : nullptr;
    ok = ok && (out || Fail("out of memory", 0, error));
    ok = ok && ((code = avcodec_parameters_copy(out->codecpar, parameters)) >= 0 ||
                Fail("audio stream parameters", code, error));
    avcodec_parameters_free(&parameters);
    if (ok) {
        out->codecpar->codec_tag = 0;
        out->time_base = timeBase;
    }
    return ok;
}

bool CarriedAudio::State::Write(AVPacket* out_packet, AVRational from, std::string* error) {
    av_packet_rescale_ts(out_packet, from, out->time_base);
    out_packet->stream_index = out->index;
    out_packet->pos = -1;
    const int code = av_interleaved_write_frame(muxer, out_packet);
    return code >= 0 || Fail("the disk refused audio", code, error);
}

bool CarriedAudio::State::Encode(const AVFrame* frame, std::string* error) {
    int code = avcodec_send_frame(encoder, frame);
    if (code < 0 && code != AVERROR_EOF)
        return Fail("the AAC encoder refused audio", code, error);
    while ((code = avcodec_receive_packet(encoder, encoded)) >= 0)
        if (!Write(encoded, encoder->time_base, error))
            return false;
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || Fail("the AAC encoder failed", code, error);
}

// Null flushes the filter.
bool CarriedAudio::State::Filter(AVFrame* frame, std::string* error) {
    if (frame) {
        const int64_t pts = frame->best_effort_timestamp;
        frame->pts = pts == AV_NOPTS_VALUE ? AV_NOPTS_VALUE
                                           : av_rescale_q(pts - offset, in->time_base, {1, decoder->sample_rate});
    }
    int code = av_buffersrc_add_frame_flags(source, frame, frame ? AV_BUFFERSRC_FLAG_KEEP_REF : 0);
    if (code < 0)
        return Fail("the audio conversion refused a frame", code, error);
    while ((code = av_buffersink_get_frame(sink, filtered)) >= 0) {
        // The last frame is cut where the video ends.
        const int64_t until = endSamples - filtered->pts;
        bool ok = true;
        if (filtered->pts == AV_NOPTS_VALUE || until > 0) {
            if (filtered->pts != AV_NOPTS_VALUE && until < filtered->nb_samples)
                filtered->nb_samples = static_cast<int>(until);
            ok = Encode(filtered, error);
        }
        av_frame_unref(filtered);
        if (!ok)
            return false;
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || Fail("the audio conversion failed", code, error);
}

// The pending packet: copied, or decoded and passed on. A packet that does
// not decode is skipped, as players skip it.
bool CarriedAudio::State::Process(std::string* error) {
    const double time = packet->pts == AV_NOPTS_VALUE ? 0.0 : Seconds(packet->pts);
    if (copy) {
        const double length = packet->duration * av_q2d(in->time_base);
        if ((skipBefore && time + length <= 0.0) || time >= endTime)
            return true;
        if (packet->pts != AV_NOPTS_VALUE)
            packet->pts -= offset;
        if (packet->dts != AV_NOPTS_VALUE)
            packet->dts -= offset;
        return Write(packet, in->time_base, error);
    }
    if (avcodec_send_packet(decoder, packet) < 0)
        return true;
    while (avcodec_receive_frame(decoder, decoded) >= 0) {
        const bool ok = Filter(decoded, error);
        av_frame_unref(decoded);
        if (!ok)
            return false;
    }
    return true;
}

bool CarriedAudio::State::Pump(double until, std::string* error) {
    for (;;) {
        if (!pending) {
            // The end of the file, or a break in it: the audio ends there.
            if (av_read_frame(input, packet) < 0)
                return true;
            if (packet->stream_index != in->index) {
                av_packet_unref(packet);
                continue;
            }
            pending = true;
        }
        if (packet->pts != AV_NOPTS_VALUE && Seconds(packet->pts) >= until)
            return true;
        const bool ok = Process(error);
        av_packet_unref(packet);
        pending = false;
        if (!ok)
            return false;
    }
}

CarriedAudio::CarriedAudio(std::unique_ptr<State> state) : state_(std::move(state)) {}
CarriedAudio::~CarriedAudio() = default;

std::unique_ptr<CarriedAudio> CarriedAudio::Open(const std::string& input, double start, int originStream,
                                                 AVFormatContext* muxer, std::string* error) {
    error->clear();
    auto s = std::make_unique<State>();
    s->path = input;
    s->muxer = muxer;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int code = avformat_open_input(&s->input, FileUrl(input).c_str(), nullptr, &options);
    av_dict_free(&options);
    const int index = code < 0 ? -1 : AudioStreamOf(s->input);
    if (index < 0)
        return nullptr;
    for (unsigned i = 0; i < s->input->nb_streams; ++i)
        s->input->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    s->in = s->input->streams[index];
    s->offset = std::llround((OriginOf(s->input, originStream) + start) / av_q2d(s->in->time_base));
    // From the very start, packets before the first video frame (an AAC
    // encoder's priming) stay, as the container's edit list hides them.
    s->skipBefore = start > 0.0;
    if (start > 0.0)
        av_seek_frame(s->input, index, s->offset, AVSEEK_FLAG_BACKWARD);
    s->copy = !CarriedAsAac(s->in->codecpar->codec_id) && MuxerTakes(muxer, s->in->codecpar, s->in->time_base);
    // The stream is added only once the audio is sure to be carried.
    std::string reason;
    if ((!s->copy && !s->OpenEncoder(&reason)) || !s->AddStream(&reason)) {
        *error = "the input's " + CodecNameOf(s->in->codecpar) + " audio is not carried: " + reason;
        return nullptr;
    }
    return std::unique_ptr<CarriedAudio>(new CarriedAudio(std::move(s)));
}

bool CarriedAudio::WriteUntil(double until, std::string* error) {
    return state_->Pump(until, error);
}

bool CarriedAudio::Finish(double end, std::string* error) {
    State& s = *state_;
    s.endTime = end;
    if (!s.copy)
        s.endSamples = std::llround(end * s.encoder->sample_rate);
    if (!s.Pump(end, error))
        return false;
    if (s.copy)
        return true;
    avcodec_send_packet(s.decoder, nullptr);
    while (avcodec_receive_frame(s.decoder, s.decoded) >= 0) {
        const bool ok = s.Filter(s.decoded, error);
        av_frame_unref(s.decoded);
        if (!ok)
            return false;
    }
    return s.Filter(nullptr, error) && s.Encode(nullptr, error);
}

bool CarriedAudio::copied() const {
    return state_->copy;
}

std::string CarriedAudio::codecName() const {
    return avcodec_get_name(state_->copy ? state_->in->codecpar->codec_id : AV_CODEC_ID_AAC);
}

bool HasAudio(const std::string& path) {
    AVFormatContext* input = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int code = avformat_open_input(&input, FileUrl(path).c_str(), nullptr, &options);
    av_dict_free(&options);
    const bool found = code >= 0 && AudioStreamOf(input) >= 0;
    avformat_close_input(&input);
    return found;
}

}  // namespace ffglhost
