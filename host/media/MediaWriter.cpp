#include "host/media/MediaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/media/CarriedAudio.h"
#include "host/media/MediaFrame.h"
#include "host/media/PartialFile.h"
#include "host/media/PictureConversion.h"
#include "host/media/Png.h"
#include "host/media/RgbaToYuv420.h"

namespace ffglhost {
namespace {

struct FileFormat {
    OutputKind kind;
    const char* extension;
    const char* muxer;
    VideoCodec codec;  // what the extension picks
};

const FileFormat kFormats[] = {
    {OutputKind::Mp4, ".mp4", "mp4", VideoCodec::H264},
    {OutputKind::Mov, ".mov", "mov", VideoCodec::ProRes4444},
    {OutputKind::Gif, ".gif", "gif", VideoCodec::Gif},
    {OutputKind::Png, ".png", "image2pipe", VideoCodec::Png},
};

struct CodecFormat {
    VideoCodec codec;
    const char* name;  // as --codec takes it; null when only the extension picks it
    const char* encoder;
    AVCodecID fallback;
    AVPixelFormat pixels;   // what the encoder takes
    AVPixelFormat picture;  // what the frames are converted to; a palette filter makes the rest
    bool alpha;
    int block;               // the sides must be multiples of this
    int minWidth, minHeight;  // the smallest picture the encoder takes
    // An option of the encoder's own that picks the codec's flavour (HAP's
    // texture format, a ProRes or DNxHR profile), or null.
    const char* option;
    const char* optionValue;
    const char* what;
};

// ProRes 4444 keeps alpha, and VJ hosts and editors decode it; ProRes 422 HQ
// (10 bits) and DNxHR HQ (8 bits) are the opaque 4:2:2 masters they play.
// HAP's three texture formats: DXT1 (smallest), DXT5 with alpha, and YCoCg
// DXT5 (HAP Q, the finest colour). A GIF gets a palette of its own for every
// frame. FFmpeg's DNxHR encoder refuses pictures under 256 x 120.
const CodecFormat kCodecs[] = {
    {VideoCodec::H264, "h264", "libx264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false, 1, 1, 1,
     nullptr, nullptr, "H.264"},
    {VideoCodec::ProRes4444, "prores_4444", "prores_ks", AV_CODEC_ID_PRORES, AV_PIX_FMT_YUVA444P10LE,
     AV_PIX_FMT_YUVA444P10LE, true, 1, 1, 1, "profile", "4444", "ProRes 4444"},
    {VideoCodec::ProRes422HQ, "prores_422hq", "prores_ks", AV_CODEC_ID_PRORES, AV_PIX_FMT_YUV422P10LE,
     AV_PIX_FMT_YUV422P10LE, false, 1, 1, 1, "profile", "hq", "ProRes 422 HQ"},
    {VideoCodec::DnxhrHq, "dnxhr_hq", "dnxhd", AV_CODEC_ID_DNXHD, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, false, 1,
     256, 120, "profile", "dnxhr_hq", "DNxHR HQ"},
    {VideoCodec::Hap, "hap", "hap", AV_CODEC_ID_HAP, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, false, 4, 1, 1, "format", "hap",
     "HAP"},
    {VideoCodec::HapAlpha, "hap_alpha", "hap", AV_CODEC_ID_HAP, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, true, 4, 1, 1,
     "format", "hap_alpha", "HAP Alpha"},
    {VideoCodec::HapQ, "hap_q", "hap", AV_CODEC_ID_HAP, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, false, 4, 1, 1, "format",
     "hap_q", "HAP Q"},
    {VideoCodec::Gif, nullptr, "gif", AV_CODEC_ID_GIF, AV_PIX_FMT_PAL8, AV_PIX_FMT_RGB24, false, 1, 1, 1, nullptr,
     nullptr, "GIF"},
    {VideoCodec::Png, nullptr, "png", AV_CODEC_ID_PNG, AV_PIX_FMT_RGBA, AV_PIX_FMT_RGBA, true, 1, 1, 1, nullptr,
     nullptr, "PNG"},
};

const char kPaletteFilter[] = "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1";

const FileFormat* FormatOf(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const FileFormat& format : kFormats)
        if (extension == format.extension)
            return &format;
    return nullptr;
}

const CodecFormat& CodecOf(VideoCodec codec) {
    for (const CodecFormat& entry : kCodecs)
        if (entry.codec == codec)
            return entry;
    return kCodecs[0];
}

bool IsYuv(AVPixelFormat format) {
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(format);
    return pixels && !(pixels->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) && pixels->nb_components >= 3;
}

// A row with its alpha made opaque, a whole pixel at a time so that one
// pass does the copy and the alpha.
void OpaqueRow(const uint8_t* from, uint8_t* to, int width) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is the pixel's highest byte");
    for (int x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, from + 4 * x, sizeof pixel);
        pixel |= 0xFF000000u;
        std::memcpy(to + 4 * x, &pixel, sizeof pixel);
    }
}

// Whether every pixel of the picture (rows from `top` going up in memory)
// is opaque; whole pixels are and-ed together so the loop stays in vectors.
bool Opaque(const uint8_t* top, size_t stride, int width, int height) {
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = top - y * stride;
        uint32_t all = 0xFFFFFFFFu;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, sizeof pixel);
            all &= pixel;
        }
        if (all >> 24 != 0xFF)
            return false;
    }
    return true;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// What became of a size with a side the codec's chroma cannot split, and
// the sizes to ask for instead.
std::string SizeNote(const CodecFormat& codec, int width, int height, int written, int writtenHeight, int across,
                     int down) {
    const auto& size = SizeText;
    const bool both = across > 1 && down > 1;
    const std::string dropped = written != width && writtenHeight != height ? "its last column and bottom row"
                                : written != width                        ? "its last column"
                                                                          : "its bottom row";
    const std::string larger =
        size(written + (written != width ? across : 0), writtenHeight + (writtenHeight != height ? down : 0));
    return std::string(codec.what) + " shares colour between pixel pairs (" + (both ? "4:2:0" : "4:2:2") + "), so " +
           (both ? "both sides" : "its width") + " must be even: " + size(width, height) + " is written as " +
           size(written, writtenHeight) + ", " + dropped + " dropped (--size " + size(written, writtenHeight) +
           " or " + larger + " chooses)";
}

}  // namespace

OutputKind OutputKindOf(const std::string& path) {
    const FileFormat* format = FormatOf(path);
    return format ? format->kind : OutputKind::Folder;
}

bool CarriesAudio(OutputKind kind) {
    return kind == OutputKind::Mp4 || kind == OutputKind::Mov;
}

int MaxFramesOf(OutputKind kind) {
    return kind == OutputKind::Png ? 1 : 1 << 30;
}

const std::vector<std::string>& ChoosableCodecNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const CodecFormat& entry : kCodecs)
            if (entry.name)
                list.push_back(entry.name);
        return list;
    }();
    return names;
}

std::optional<VideoCodec> CodecNamed(const std::string& name) {
    for (const CodecFormat& entry : kCodecs)
        if (entry.name && name == entry.name)
            return entry.codec;
    return std::nullopt;
}

const char* CodecName(VideoCodec codec) {
    const CodecFormat& entry = CodecOf(codec);
    return entry.name ? entry.name : entry.encoder;
}

VideoCodec DefaultCodecOf(OutputKind kind) {
    for (const FileFormat& format : kFormats)
        if (format.kind == kind)
            return format.codec;
    return VideoCodec::Png;
}

bool CodecKeepsAlpha(VideoCodec codec) {
    return CodecOf(codec).alpha;
}

bool CodecTakesQuality(VideoCodec codec) {
    return CodecOf(codec).encoder == std::string("prores_ks");
}

// .mov takes every codec chosen by name; .mp4 only H.264 (FFmpeg's MP4 muxer
// has no tag for ProRes, DNxHR or HAP); GIF and PNG files only their own.
std::optional<std::string> CodecProblem(OutputKind kind, VideoCodec codec) {
    if (codec == VideoCodec::Default || codec == DefaultCodecOf(kind) || kind == OutputKind::Mov)
        return std::nullopt;
    const std::string name = CodecName(codec);
    if (kind == OutputKind::Mp4)
        return "an .mp4 file holds h264 only, not " + name + "; write " + name + " to a .mov file";
    const char* holder = kind == OutputKind::Folder ? "a folder of PNG frames" : kind == OutputKind::Gif ? "a .gif file"
                                                                                                          : "a .png file";
    return std::string(holder) + " takes no --codec; " + name + " goes into a .mov file";
}

// DXT textures are made of 4 x 4 pixel blocks and FFmpeg's HAP encoder takes
// whole blocks only. Padding would put a border the source never had into a
// clip a host scales and tiles, and cropping would lose picture, so the user
// picks the size.
std::optional<std::string> CodecSizeProblem(VideoCodec codec, int width, int height) {
    const CodecFormat& entry = CodecOf(codec);
    const auto& size = SizeText;
    if (width < entry.minWidth || height < entry.minHeight)
        return std::string(entry.what) + " takes pictures of at least " + size(entry.minWidth, entry.minHeight) +
               ", and " + size(width, height) + " is smaller; give a larger --size, or use prores_422hq, which "
               "takes any size";
    if (entry.block <= 1 || (width % entry.block == 0 && height % entry.block == 0))
        return std::nullopt;
    const auto down = [&](int side) { return std::max(entry.block, side / entry.block * entry.block); };
    const auto up = [&](int side) { return (side + entry.block - 1) / entry.block * entry.block; };
    return std::string(entry.what) + " stores 4x4 pixel blocks, so both sides must be multiples of 4, and " +
           size(width, height) + " is not; use --size " + size(down(width), down(height)) + " or " +
           size(up(width), up(height));
}

std::vector<std::string> OutputExtensions() {
    std::vector<std::string> extensions;
    for (const FileFormat& format : kFormats)
        extensions.push_back(format.extension);
    return extensions;
}

struct MediaWriter::State {
    std::string path;
    PartialFile partial;
    const FileFormat* format = nullptr;
    const CodecFormat* video = nullptr;
    WriterSettings settings;
    int sourceWidth = 0, sourceHeight = 0;
    int width = 0, height = 0;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    PictureConversion conversion;
    RgbaToYuv420 ownConversion;  // for 4:2:0 pictures of the sizes it takes
    int yuvMatrix = 0;
    std::vector<uint8_t> straight;  // a frame with straight alpha, for the conversion
    // The pictures given to the encoder. One it still holds (frame threads
    // keep a few) is never written again: the next picture takes one it has
    // let go of, or a new one, so none is copied or made for every frame.
    std::vector<AVFrame*> frames;
    // The caller's own picture, lent to an encoder that takes RGBA as it is
    // and lets go of each frame before it returns (Lend).
    AVFrame* lent = nullptr;
    bool lends = false;
    AVPacket* packet = nullptr;
    AVFilterGraph* graph = nullptr;
    AVFilterContext* graphInput = nullptr;
    AVFilterContext* graphOutput = nullptr;
    AVFrame* paletted = nullptr;
    std::unique_ptr<CarriedAudio> audio;
    std::string audioNote;
    std::string sizeNote;
    int64_t lastPts = -1;
    // Between the header and the trailer a muxer may hold packets of its own
    // (GIF keeps the last frame to time it); only the trailer releases them.
    bool trailerDue = false;

    ~State() {
        if (trailerDue)
            av_write_trailer(muxer);
        audio.reset();
        avfilter_graph_free(&graph);
        av_frame_free(&paletted);
        if (muxer && muxer->pb)
            avio_closep(&muxer->pb);
        avformat_free_context(muxer);
        avcodec_free_context(&codec);
        for (AVFrame*& held : frames)
            av_frame_free(&held);
        av_frame_free(&lent);
        av_packet_free(&packet);
        // The partial file goes with its member, after the file is closed.
    }

    bool Fail(const std::string& what, int code, std::string* error) const {
        *error = "cannot write " + path + ": " + WithMediaError(what, code);
        return false;
    }
    bool Open(std::string* error, double fps);
    bool Lend(const uint8_t* top, size_t stride, std::string* error);
    AVFrame* FreeFrame(std::string* error);
    bool Fill(AVFrame& picture, const uint8_t* rgba, bool opaque, std::string* error);
    bool OwnYuv420() const {
        return video->picture == AV_PIX_FMT_YUV420P && !video->alpha && RgbaToYuv420::Takes(width, height);
    }
    bool OpenPalette(std::string* error);
    // Null flushes.
    bool Encode(const AVFrame* picture, std::string* error);
    bool Filter(AVFrame* picture, std::string* error);
    bool Drain(std::string* error);
};

bool MediaWriter::State::Open(std::string* error, double fps) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(video->encoder);
    if (!encoder)
        encoder = avcodec_find_encoder(video->fallback);
    if (!encoder)
        return Fail(std::string("this FFmpeg has no ") + video->what + " encoder", 0, error);
    int code = avformat_alloc_output_context2(&muxer, nullptr, format->muxer, nullptr);
    if (code < 0 || !muxer)
        return Fail(std::string("this FFmpeg has no ") + format->muxer + " muxer", code, error);
    codec = avcodec_alloc_context3(encoder);
    lent = av_frame_alloc();
    packet = av_packet_alloc();
    stream = avformat_new_stream(muxer, nullptr);
    if (!codec || !lent || !packet || !stream)
        return Fail("out of memory", 0, error);

    const AVRational rate = av_d2q(fps, 1000000);
    codec->width = width;
    codec->height = height;
    codec->pix_fmt = video->pixels;
    codec->time_base = av_inv_q(rate);
    codec->framerate = rate;
    // A DNxHR picture carries no matrix of its own and FFmpeg's decoder reads
    // it as BT.709 at any size, whatever the file says, so it is written so.
    const auto matrix = video->codec == VideoCodec::DnxhrHq
                            ? AVCOL_SPC_BT709
                            : static_cast<AVColorSpace>(YuvMatrixOf(AVCOL_SPC_UNSPECIFIED, width, height));
    if (IsYuv(video->pixels)) {
        const bool hd = matrix == AVCOL_SPC_BT709;
        codec->colorspace = matrix;
        codec->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
        codec->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
        codec->color_range = AVCOL_RANGE_MPEG;
    }
    // Square pixels said out loud: a picture that names no aspect is taken as
    // each program pleases, and some guess from its size (720 x 576 as PAL's).
    codec->sample_aspect_ratio = stream->sample_aspect_ratio = AVRational{1, 1};
    if (video->option)
        av_opt_set(codec->priv_data, video->option, video->optionValue, 0);
    if (video->codec == VideoCodec::H264) {
        av_opt_set(codec->priv_data, "preset", "fast", 0);
        av_opt_set_int(codec->priv_data, "crf", settings.crf.value_or(18), 0);
    } else if (CodecTakesQuality(video->codec) && settings.quality) {
        // A fixed quantiser instead of the profile's nominal data rate.
        codec->flags |= AV_CODEC_FLAG_QSCALE;
        codec->global_quality = *settings.quality * FF_QP2LAMBDA;
    }
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // As many threads as the encoder takes (frames for libx264, slices for
    // ProRes and HAP), as FFmpeg's command line encodes.
    codec->thread_count = settings.threads;
    if ((code = avcodec_open2(codec, encoder, nullptr)) < 0)
        return Fail(std::string("the ") + encoder->name + " encoder refuses " + std::to_string(width) + "x" +
                        std::to_string(height) + " " + PixelFormatName(video->pixels),
                    code, error);
    // An encoder without delay or frame threads is done with a frame when
    // it returns it (HAP's are); straight alpha needs a copy of its own.
    lends = video->pixels == AV_PIX_FMT_RGBA && video->picture == AV_PIX_FMT_RGBA && !video->alpha &&
            !(encoder->capabilities & (AV_CODEC_CAP_DELAY | AV_CODEC_CAP_FRAME_THREADS));
    if ((code = avcodec_parameters_from_context(stream->codecpar, codec)) < 0)
        return Fail("stream parameters", code, error);
    stream->time_base = codec->time_base;

    if (!FreeFrame(error))
        return false;
    const std::optional<YuvDetails> yuv =
        IsYuv(video->pixels) ? std::optional<YuvDetails>(YuvDetails{matrix, true, false}) : std::nullopt;
    // RGBA pictures are lent or copied as they are (Write), 4:2:0 ones take the
    // own conversion where it applies, and the rest go through swscale.
    yuvMatrix = matrix;
    if (video->picture != AV_PIX_FMT_RGBA && !OwnYuv420() &&
        !conversion.Prepare({width, height, AV_PIX_FMT_RGBA}, {width, height, video->picture},
                            SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, yuv, settings.threads))
        return Fail(std::string("no conversion to ") + PixelFormatName(video->picture), 0, error);
    if (video->picture != video->pixels && !OpenPalette(error))
        return false;

    if (!settings.audioFrom.empty() && CarriesAudio(format->kind)) {
        audio = CarriedAudio::Open(settings.audioFrom, settings.audioStart, settings.audioOriginStream, muxer, &audioNote);
        if (!audioNote.empty())
            audioNote += "; the video is written without it";
    }

    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    code = avio_open2(&muxer->pb, FileUrl(partial.temporary()).c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (code < 0)
        return Fail("cannot open the file", code, error);
    if ((code = avformat_write_header(muxer, nullptr)) < 0)
        return Fail(audio ? "cannot start the file with the input's " + audio->codecName() +
                                " audio; --no-audio writes the video alone"
                          : "cannot start the file",
                    code, error);
    trailerDue = true;
    return true;
}

bool MediaWriter::State::OpenPalette(std::string* error) {
    graph = avfilter_graph_alloc();
    paletted = av_frame_alloc();
    if (!graph || !paletted)
        return Fail("out of memory", 0, error);
    char arguments[160];
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1",
                  width, height, static_cast<int>(video->picture), codec->time_base.num, codec->time_base.den);
    const auto paletteOnly = [](AVFilterContext* sink, const void* pixels) {
        const AVPixelFormat formats[] = {*static_cast<const AVPixelFormat*>(pixels), AV_PIX_FMT_NONE};
        return av_opt_set_int_list(sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    };
    const int code = BuildFilterChain(graph, "buffer", arguments, "buffersink", kPaletteFilter, &graphInput,
                                      &graphOutput, paletteOnly, &video->pixels);
    return code >= 0 || Fail("cannot set up the palette filter", code, error);
}

AVFrame* MediaWriter::State::FreeFrame(std::string* error) {
    for (AVFrame* frame : frames)
        if (av_frame_is_writable(frame))
            return frame;
    AVFrame* frame = av_frame_alloc();
    int code = AVERROR(ENOMEM);
    if (frame) {
        frame->format = video->picture;
        frame->width = width;
        frame->height = height;
        code = av_frame_get_buffer(frame, 0);
    }
    if (code < 0) {
        av_frame_free(&frame);
        Fail("out of memory", code, error);
        return nullptr;
    }
    frames.push_back(frame);
    return frame;
}

// The picture whose top row is at `top`, rows `stride` apart going up in
// memory, as `lent`: read where it is, through a negative line size, with no
// copy. The buffer's owner is the caller, so releasing it frees nothing.
bool MediaWriter::State::Lend(const uint8_t* top, size_t stride, std::string* error) {
    uint8_t* const start = const_cast<uint8_t*>(top) - (height - 1) * stride;
    lent->buf[0] = av_buffer_create(start, stride * height, [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    if (!lent->buf[0])
        return Fail("out of memory", 0, error);
    lent->format = AV_PIX_FMT_RGBA;
    lent->width = width;
    lent->height = height;
    lent->data[0] = const_cast<uint8_t*>(top);
    lent->linesize[0] = -static_cast<int>(stride);
    return true;
}

bool MediaWriter::State::Encode(const AVFrame* picture, std::string* error) {
    const int code = avcodec_send_frame(codec, picture);
    if (code < 0 && code != AVERROR_EOF)
        return Fail("the encoder refused a frame", code, error);
    return Drain(error);
}

bool MediaWriter::State::Filter(AVFrame* picture, std::string* error) {
    int code = av_buffersrc_add_frame_flags(graphInput, picture, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (code < 0)
        return Fail("the palette filter refused a frame", code, error);
    while ((code = av_buffersink_get_frame(graphOutput, paletted)) >= 0) {
        const bool ok = Encode(paletted, error);
        av_frame_unref(paletted);
        if (!ok)
            return false;
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || Fail("the palette filter failed", code, error);
}

bool MediaWriter::State::Drain(std::string* error) {
    for (;;) {
        int code = avcodec_receive_packet(codec, packet);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
            return true;
        if (code < 0)
            return Fail("the encoder failed", code, error);
        // Containers time a frame's end by its duration; without one the
        // last frame falls outside the track and players drop it.
        if (packet->duration <= 0)
            packet->duration = 1;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        code = av_interleaved_write_frame(muxer, packet);
        if (code < 0)
            return Fail("the disk refused a frame", code, error);
    }
}

int BuildFilterChain(AVFilterGraph* graph, const char* sourceName, const std::string& arguments, const char* sinkName,
                     const std::string& chain, AVFilterContext** source, AVFilterContext** sink,
                     int (*sinkOptions)(AVFilterContext* sink, const void* context), const void* context) {
    int code = avfilter_graph_create_filter(source, avfilter_get_by_name(sourceName), "in", arguments.c_str(),
                                            nullptr, graph);
    if (code >= 0)
        code = avfilter_graph_create_filter(sink, avfilter_get_by_name(sinkName), "out", nullptr, nullptr, graph);
    if (code >= 0 && sinkOptions)
        code = sinkOptions(*sink, context);
    AVFilterInOut* from = avfilter_inout_alloc();
    AVFilterInOut* to = avfilter_inout_alloc();
    if (code >= 0 && (!from || !to))
        code = AVERROR(ENOMEM);
    if (code >= 0) {
        // Named from the text's side: its input is fed by "in", its output feeds "out".
        from->name = av_strdup("in");
        from->filter_ctx = *source;
        to->name = av_strdup("out");
        to->filter_ctx = *sink;
        code = avfilter_graph_parse_ptr(graph, chain.c_str(), &to, &from, nullptr);
    }
    avfilter_inout_free(&from);
    avfilter_inout_free(&to);
    return code >= 0 ? avfilter_graph_config(graph, nullptr) : code;
}

MediaWriter::MediaWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaWriter::~MediaWriter() = default;

std::unique_ptr<MediaWriter> MediaWriter::Open(const std::string& path, int width, int height, double fps,
                                               std::string* error) {
    return Open(path, width, height, fps, WriterSettings{}, error);
}

std::unique_ptr<MediaWriter> MediaWriter::Open(const std::string& path, int width, int height, double fps,
                                               const WriterSettings& settings, std::string* error) {
    auto s = std::make_unique<State>();
    s->path = path;
    s->settings = settings;
    s->format = FormatOf(path);
    if (!s->format) {
        s->Fail("its extension names no video or image format", 0, error);
        return nullptr;
    }
    if (const auto problem = CodecProblem(s->format->kind, settings.codec)) {
        s->Fail(*problem, 0, error);
        return nullptr;
    }
    s->video = &CodecOf(settings.codec == VideoCodec::Default ? s->format->codec : settings.codec);
    if (const auto problem = CodecSizeProblem(s->video->codec, width, height)) {
        s->Fail(*problem, 0, error);
        return nullptr;
    }
    // Chroma shared by pixel pairs (4:2:0 across and down, 4:2:2 across)
    // takes even sides only: the last column or row is dropped, and said.
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(s->video->pixels);
    const int across = 1 << pixels->log2_chroma_w, down = 1 << pixels->log2_chroma_h;
    s->sourceWidth = width;
    s->sourceHeight = height;
    s->width = width / across * across;
    s->height = height / down * down;
    // Other formats take a picture one pixel wide or high.
    if (s->width < 1 || s->height < 1) {
        s->Fail("too small for " + std::string(s->video->what), 0, error);
        return nullptr;
    }
    if (s->width != width || s->height != height)
        s->sizeNote = SizeNote(*s->video, width, height, s->width, s->height, across, down);
    std::string reason;
    if (!s->partial.Create(path, &reason)) {
        s->Fail(reason, 0, error);
        return nullptr;
    }
    if (!s->Open(error, fps))
        return nullptr;
    return std::unique_ptr<MediaWriter>(new MediaWriter(std::move(s)));
}

// The picture, rows from `rgba`'s last, into a frame of the encoder's own:
// copied for RGBA, converted for the rest. An opaque picture is its own
// straight form.
bool MediaWriter::State::Fill(AVFrame& picture, const uint8_t* rgba, bool opaque, std::string* error) {
    const size_t stride = static_cast<size_t>(sourceWidth) * 4;
    const uint8_t* const top = rgba + (sourceHeight - 1) * stride;
    const bool straighten = video->alpha && !opaque;
    if (video->picture == AV_PIX_FMT_RGBA) {
        // The encoder takes RGBA as it is.
        for (int y = 0; y < height; ++y) {
            const uint8_t* from = top - y * stride;
            uint8_t* to = picture.data[0] + static_cast<ptrdiff_t>(y) * picture.linesize[0];
            if (straighten)
                UnpremultiplyRow(from, to, width);
            else
                OpaqueRow(from, to, width);
        }
        return true;
    }
    // Converting drops the alpha of an opaque format. An odd size cropped
    // for H.264 drops the last column and the bottom row.
    const uint8_t* source = top;
    if (straighten) {
        straight.resize(stride * sourceHeight);
        UnpremultiplyRow(rgba, straight.data(), straight.size() / 4);
        source = straight.data() + (sourceHeight - 1) * stride;
    }
    const uint8_t* const planes[4] = {source, nullptr, nullptr, nullptr};
    const int strides[4] = {-static_cast<int>(stride), 0, 0, 0};
    if (OwnYuv420())
        ownConversion.Convert(source, -static_cast<ptrdiff_t>(stride), yuvMatrix, picture);
    else if (const int code = conversion.Convert(planes, strides, picture); code < 0)
        return Fail("the conversion to " + PixelFormatName(video->picture) + " failed", code, error);
    return true;
}

bool MediaWriter::Write(const uint8_t* rgba, bool opaque, double time, std::string* error) {
    State& s = *state_;
    // Files with alpha hold it straight, as players and hosts expect; the
    // others take premultiplied colour as it is, which is the picture over
    // black, made opaque for encoders that would otherwise keep the alpha.
    // Rows come bottom first and go top first: the pass that does one does
    // the other, and a picture that is opaque already needs no pass at all.
    const size_t stride = static_cast<size_t>(s.sourceWidth) * 4;
    const uint8_t* const top = rgba + (s.sourceHeight - 1) * stride;
    const bool lend = s.lends && (opaque || Opaque(top, stride, s.width, s.height));
    AVFrame* const picture = lend ? s.lent : s.FreeFrame(error);
    if (!picture || !(lend ? s.Lend(top, stride, error) : s.Fill(*picture, rgba, opaque, error)))
        return false;
    // Encoders need rising timestamps; times closer than a frame still get one each.
    picture->pts = std::max(s.lastPts + 1, static_cast<int64_t>(std::llround(time / av_q2d(s.codec->time_base))));
    s.lastPts = picture->pts;
    bool ok = s.graph ? s.Filter(picture, error) : s.Encode(picture, error);
    if (lend) {
        // The caller reuses its picture once this returns.
        const bool kept = av_buffer_get_ref_count(s.lent->buf[0]) > 1;
        av_frame_unref(s.lent);
        if (ok && kept)
            ok = s.Fail("the encoder kept a picture it was lent", 0, error);
    }
    if (!ok)
        return false;
    return !s.audio || s.audio->WriteUntil(time, error) || s.Fail(*error, 0, error);
}

const std::string& MediaWriter::audioNote() const {
    return state_->audioNote;
}

const std::string& MediaWriter::sizeNote() const {
    return state_->sizeNote;
}

bool MediaWriter::Finish(std::string* error) {
    State& s = *state_;
    if ((s.graph && !s.Filter(nullptr, error)) || !s.Encode(nullptr, error))
        return false;
    // The audio ends with the last video frame.
    const double end = (s.lastPts + 1) * av_q2d(s.codec->time_base);
    if (s.audio && !s.audio->Finish(end, error))
        return s.Fail(*error, 0, error);
    int code = av_write_trailer(s.muxer);
    s.trailerDue = false;
    if (code < 0)
        return s.Fail("cannot complete the file", code, error);
    code = avio_closep(&s.muxer->pb);
    if (code < 0)
        return s.Fail("cannot close the file", code, error);
    std::string reason;
    return s.partial.Commit(s.settings.replace, &reason) || s.Fail(reason, 0, error);
}

}  // namespace ffglhost
