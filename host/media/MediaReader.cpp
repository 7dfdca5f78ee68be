#include "host/media/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "host/media/ColourMapping.h"
#include "host/media/FrameFilter.h"
#include "host/media/ImageSequence.h"
#include "host/media/PictureConversion.h"
#include "host/media/Png.h"
#include "host/media/VideoDecoder.h"
#include "host/media/Yuv420ToRgba.h"

namespace ffglhost {

std::string MediaErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

std::string WithMediaError(const std::string& what, int code) {
    return what + (code ? " (" + MediaErrorText(code) + ")" : "");
}

std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

int YuvMatrixOf(int colorspace, int width, int height) {
    // An untagged 1280x720 picture gets BT.709 and a 720x576 one BT.601; one side over its limit
    // is enough for BT.709.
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

void SizePicture(std::vector<uint8_t>& picture, size_t bytes) {
    // A new vector, rather than a grown one, avoids copying the old pixels. The advice has to come
    // before resize, which writes zeros and so touches the pages first.
    if (picture.capacity() < bytes) {
        std::vector<uint8_t> fresh;
        fresh.reserve(bytes);
#ifdef __linux__
        // Only whole pages inside the allocation take the advice.
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        // Rounds the start up and the end down to a page boundary: with 4096-byte pages, a start
        // of 5000 becomes 8192 and an end of 20000 becomes 16384.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(fresh.data()) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + bytes) & ~(page - 1);
        if (end > start)
            madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
        picture = std::move(fresh);
    }
    picture.resize(bytes);
}

struct MediaReader::State {
    std::string path;
    ReadOptions options;
    AVFormatContext* format = nullptr;
    VideoDecoder video;
    AVCodecContext* codec = nullptr;  // the video's decoder
    PictureConversion conversion;
    Yuv420ToRgba ownConversion;  // for 4:2:0 at its own size
    AVFrame* frame = nullptr;
    int stream = -1;
    std::optional<double> origin;  // the time of output time 0 on the stream's clock, in seconds
    double secondsPerTick = 0.0;  // of the pts of the frames Convert gets
    int64_t decoded = 0;
    int rotation = 0;  // clockwise degrees
    AVRational aspect{1, 1};  // of a stored pixel
    int storedWidth = 0, storedHeight = 0;  // as coded
    int takenWidth = 0, takenHeight = 0;  // as shown (square pixels), within the budget

    // Deinterlacing and a constant rate, set up at the first decoded frame,
    // which tells whether it is interlaced.
    std::unique_ptr<FrameFilter> filter;
    bool filterChecked = false;
    bool filterClosed = false;
    int64_t filterEnd = 0;  // where the last frame sent in ends, in the stream's time base
    int64_t frameStep = 1;  // a frame's length in the stream's time base, for frames that do not say
    std::string deinterlacedField;
    std::optional<double> resampledRate;
    ColourMapping colour;

    // A PNG beyond the budget, decoded whole and scaled at Open.
    std::optional<MediaFrame> still;
    // An image sequence: one reader per file, in number order.
    std::optional<ImageSequence> sequence;
    int64_t skipped = 0;  // numbers before --start
    // Frames handed out from a sequence or a still; added to skipped, it gives the next number to
    // read.
    int64_t produced = 0;
    std::unique_ptr<MediaReader> current;
    bool sequenceAlpha = false;
    // The last picture before a gap, repeated for the missing numbers when holdGaps is set.
    MediaFrame held;
    std::string stoppedAt;

    ~State() {
        av_frame_free(&frame);
        avformat_close_input(&format);
    }

    // Always returns false, so that a caller can report and leave in one statement.
    bool Fail(const std::string& what, int code, std::string* error) const {
        *error = "cannot read " + path + ": " + WithMediaError(what, code);
        return false;
    }
    bool Convert(MediaFrame& out, std::string* error);
    bool OpenFile(std::string* error);
    bool OpenSequence(const SequencePattern& pattern, std::string* error);
    bool OpenLargePng(int width, int height, std::string* error);
    bool Beyond(int width, int height, std::string* error) const;
    bool NextDecoded(MediaFrame& out, std::string* error);
    bool OpenFilter(std::string* error);
    bool Filtered(MediaFrame& out, bool* got, std::string* error);
    bool Decoded(MediaFrame& out, bool* got, std::string* error);
    bool NextInSequence(MediaFrame& out, std::string* error);
    double FrameRate() const;
    int64_t FrameCountHint() const;
};

namespace {

// "shot_%04d.png" names a numbered sequence unless a file has that very name.
bool IsSequencePattern(const std::string& path) {
    // av_get_frame_filename serves only as a test here: it fails when the name holds no usable
    // number field. The name it writes is not used.
    char first[4096];
    return path.find('%') != std::string::npos && !std::filesystem::exists(path) &&
           av_get_frame_filename(first, sizeof first, path.c_str(), 1) == 0;
}

void Premultiply(std::vector<uint8_t>& rgba) {
    // Adding 127 before the division rounds to nearest: a value of 200 at alpha 128 gives 25727 /
    // 255 = 100. Alpha 0 clears the colour.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const unsigned alpha = rgba[i + 3];
        for (size_t c = 0; c < 3; ++c)
            rgba[i + c] = static_cast<uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
}

// The clockwise turn that shows a stream as players do, from its display
// matrix, in quarter turns (what phones write).
int RotationOf(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix)
        return 0;
    const double counterclockwise = av_display_rotation_get(matrix);
    if (std::isnan(counterclockwise))
        return 0;
    // The matrix gives counterclockwise degrees, hence the minus. A reading of 90 becomes -1
    // quarter, and the double modulo brings it to 3, or 270 degrees clockwise.
    const int quarter = static_cast<int>(std::lround(-counterclockwise / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// Turns a top-down RGBA picture clockwise by a quarter turn, a half or three.
void Rotate(MediaFrame& frame, int degrees) {
    if (degrees == 0)
        return;
    const int w = frame.width, h = frame.height;
    const bool sideways = degrees != 180;
    const int outWidth = sideways ? h : w, outHeight = sideways ? w : h;
    std::vector<uint8_t> turned(frame.rgba.size());
    const auto* in = reinterpret_cast<const uint32_t*>(frame.rgba.data());
    auto* out = reinterpret_cast<uint32_t*>(turned.data());
    for (int y = 0; y < outHeight; ++y)
        for (int x = 0; x < outWidth; ++x) {
            // Finds the source pixel for each target pixel. In a 3x2 picture turned by 90, target
            // (0, 0) takes source (0, 1): the bottom left corner moves to the top left.
            const int sx = degrees == 90 ? y : degrees == 180 ? w - 1 - x : w - 1 - y;
            const int sy = degrees == 90 ? h - 1 - x : degrees == 180 ? h - 1 - y : x;
            out[static_cast<size_t>(y) * outWidth + x] = in[static_cast<size_t>(sy) * w + sx];
        }
    frame.rgba = std::move(turned);
    frame.width = outWidth;
    frame.height = outHeight;
}

// The size a picture is taken in at: its own, or scaled down to the budget.
void WithinBudget(int width, int height, int* takenWidth, int* takenHeight) {
    const double pixels = static_cast<double>(width) * height;
    // The scale acts on both sides, so the square root brings the area to the budget: four times
    // too many pixels halve each side.
    const double scale = pixels > kMaxInputPixels ? std::sqrt(kMaxInputPixels / pixels) : 1.0;
    // The small margin keeps an exact fit (16000 x 0.36) from rounding down.
    *takenWidth = std::max(1, static_cast<int>(width * scale + 1e-6));
    *takenHeight = std::max(1, static_cast<int>(height * scale + 1e-6));
}

// The shape of a stored pixel, as players read it: the container's word
// first, then the codec's.
AVRational PixelAspectOf(AVFormatContext* format, AVStream* stream) {
    AVRational aspect = av_guess_sample_aspect_ratio(format, stream, nullptr);
    if (aspect.num <= 0 || aspect.den <= 0)
        return {1, 1};
    av_reduce(&aspect.num, &aspect.den, aspect.num, aspect.den, 1 << 20);
    return aspect;
}

// Players keep the stored height and widen or narrow the picture.
int ShownWidth(int storedWidth, AVRational aspect) {
    // A stored width of 720 with 16:15 pixels is shown as 768.
    return std::max(1, static_cast<int>(std::lround(storedWidth * av_q2d(aspect))));
}

// The field shown first, from the stream's field order (the field coded
// first may be the other one), else from the frame's own flag.
const char* FirstField(AVFieldOrder order, const AVFrame& frame) {
    switch (order) {
    case AV_FIELD_TT:
    case AV_FIELD_BT:
        return "top";
    case AV_FIELD_BB:
    case AV_FIELD_TB:
        return "bottom";
    default:
        return frame.top_field_first ? "top" : "bottom";
    }
}

bool Interlaced(AVFieldOrder order, const AVFrame& frame) {
    // A stream marked progressive or unknown can still count as interlaced through the frame's own
    // flag.
    return (order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE) || frame.interlaced_frame;
}

}  // namespace

bool MediaReader::State::Convert(MediaFrame& out, std::string* error) {
    const int w = frame->width, h = frame->height;
    // Pictures the stream's first frame did not announce keep their own size.
    const bool announced = w == storedWidth && h == storedHeight;
    const int outW = announced ? takenWidth : w, outH = announced ? takenHeight : h;
    const auto source = static_cast<AVPixelFormat>(frame->format);
    const YuvDetails yuv{YuvMatrixOf(frame->colorspace, w, h), frame->color_range == AVCOL_RANGE_JPEG, true};
    // 4:2:0 at its own size, nearly all footage, takes the own conversion.
    const bool own = Yuv420ToRgba::Takes(*frame) && outW == w && outH == h;
    if (!own && !conversion.Prepare({w, h, source}, {outW, outH, AV_PIX_FMT_RGBA},
                                    SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, yuv, options.threads))
        return Fail(std::string("unsupported pixel format ") + PixelFormatName(source), 0, error);
    out.width = outW;
    out.height = outH;
    SizePicture(out.rgba, static_cast<size_t>(outW) * outH * 4);
    // Rows bottom first, as GL takes them: an upright picture is written
    // from its last row up, a turned one turned first.
    const int stride = outW * 4;
    uint8_t* const lastRow = out.rgba.data() + static_cast<size_t>(outH - 1) * stride;
    uint8_t* const planes[4] = {rotation ? out.rgba.data() : lastRow, nullptr, nullptr, nullptr};
    const int strides[4] = {rotation ? stride : -stride, 0, 0, 0};
    if (own) {
        ownConversion.Convert(*frame, yuv.matrix, yuv.sourceFull, planes[0], strides[0]);
    } else if (const int code = conversion.Convert(*frame, planes, strides); code < 0) {
        return Fail("the conversion to RGBA failed", code, error);
    }
    if (rotation) {
        Rotate(out, rotation);
        FlipRows(out.rgba.data(), out.width, out.height);
    }
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(source);
    out.opaque = descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
    if (descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA))
        Premultiply(out.rgba);

    if (frame->pts == AV_NOPTS_VALUE) {
        out.time = decoded / options.fps;
    } else {
        const double seconds = static_cast<double>(frame->pts) * secondsPerTick;
        if (!origin)
            origin = seconds;
        out.time = seconds - *origin - options.start;
    }
    ++decoded;
    return true;
}

MediaReader::MediaReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaReader::~MediaReader() = default;

bool MediaReader::State::Beyond(int width, int height, std::string* error) const {
    // True means refused, with the error already written; a limit of zero or less switches the
    // test off.
    if (options.maxSide <= 0 || (width <= options.maxSide && height <= options.maxSide))
        return false;
    Fail(std::to_string(width) + "x" + std::to_string(height) + " is beyond this GL's limit of " +
             std::to_string(options.maxSide) + " pixels" +
             (options.maxSideName.empty() ? "" : " (" + options.maxSideName + ")") + "; scale it down first",
         0, error);
    return true;
}

// Leaves format and codec null, by which FrameRate, FrameCountHint and hasAlpha recognise such a
// still.
bool MediaReader::State::OpenLargePng(int width, int height, std::string* error) {
    storedWidth = width;
    storedHeight = height;
    WithinBudget(width, height, &takenWidth, &takenHeight);
    MediaFrame picture;
    picture.width = takenWidth;
    picture.height = takenHeight;
    std::string reason;
    if (!ReadPngScaled(path, takenWidth, takenHeight, &picture.rgba, &reason))
        return Fail(reason, 0, error);
    still = std::move(picture);
    return true;
}

bool MediaReader::State::OpenSequence(const SequencePattern& pattern, std::string* error) {
    sequence = ImageSequence::Scan(pattern, options.startNumber);
    if (sequence->empty())
        return Fail(options.startNumber ? "no file of the sequence from number " + std::to_string(*options.startNumber)
                                        : "no file matches the pattern in " + pattern.directory(),
                    0, error);
    // Bounded before rounding: a start far past the end has no int64 to round to.
    skipped = std::llround(std::min(options.start * options.fps, static_cast<double>(sequence->length() - 1)));
    // Every file is read as a still; the first sets the sequence's size.
    ReadOptions one = options;
    one.start = 0.0;
    current = MediaReader::Open(pattern.PathOf(sequence->first()), one, error);
    if (!current)
        return false;
    sequenceAlpha = current->hasAlpha();
    storedWidth = current->storedWidth();
    storedHeight = current->storedHeight();
    aspect = {current->pixelAspectNum(), current->pixelAspectDen()};
    takenWidth = current->width();
    takenHeight = current->height();
    if (skipped > 0)
        current.reset();
    return true;
}

bool MediaReader::State::OpenFile(std::string* error) {
    int width = 0, height = 0;
    if (ReadPngSize(path, &width, &height)) {
        if (Beyond(width, height, error))
            return false;
        if (static_cast<int64_t>(width) * height > kMaxInputPixels)
            return OpenLargePng(width, height, error);
    }
    AVDictionary* formatOptions = nullptr;
    av_dict_set(&formatOptions, "protocol_whitelist", "file", 0);
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.9g", options.fps);
    av_dict_set(&formatOptions, "framerate", rate, 0);
    int code = avformat_open_input(&format, FileUrl(path).c_str(), nullptr, &formatOptions);
    av_dict_free(&formatOptions);
    if (code < 0)
        return Fail("not a file FFmpeg can open", code, error);
    // Most containers give the size in their header: a picture beyond the
    // GL's limit is refused before any of it is decoded.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* parameters = format->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_VIDEO && Beyond(parameters->width, parameters->height, error))
            return false;
    }
    if ((code = avformat_find_stream_info(format, nullptr)) < 0)
        return Fail("no stream information", code, error);
    std::string reason;
    if (!video.Open(format, {options.videoStream, options.threads, options.strictDecode}, &reason))
        return Fail(reason, 0, error);
    codec = video.codec();
    stream = video.stream();
    if (!(frame = av_frame_alloc()))
        return Fail("out of memory", 0, error);
    if (codec->width <= 0 || codec->height <= 0)
        return Fail("its video has no size", 0, error);
    if (Beyond(codec->width, codec->height, error))
        return false;
    storedWidth = codec->width;
    storedHeight = codec->height;
    aspect = PixelAspectOf(format, format->streams[stream]);
    WithinBudget(ShownWidth(storedWidth, aspect), storedHeight, &takenWidth, &takenHeight);
    rotation = options.autorotate ? RotationOf(format->streams[stream]) : 0;
    if (options.showColour)
        colour = MappingFor(ColourOf(*format->streams[stream]));
    secondsPerTick = av_q2d(format->streams[stream]->time_base);
    // A still has no time to start into: it stands for every frame, and
    // has no rate to change.
    const double start = std::exchange(options.start, 0.0);
    if (FrameCountHint() > 1) {
        options.start = start;
        resampledRate = options.constantRate;
    }
    if (options.start > 0.0) {
        // Decoding starts at a keyframe before the point and drops the
        // frames up to it, never the whole file before it. The start is
        // capped far past any file's end (ten thousand years), so the sum
        // cannot overflow.
        const AVStream* s = format->streams[stream];
        const int64_t first = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
        origin = static_cast<double>(first) * av_q2d(s->time_base);
        const double micro = std::min(options.start, 3e11) * AV_TIME_BASE;
        const int64_t target = first + av_rescale_q(std::llround(micro), AV_TIME_BASE_Q, s->time_base);
        if (!video.SeekTo(target, &reason))
            return Fail(reason, 0, error);
    }
    return true;
}

std::unique_ptr<MediaReader> MediaReader::Open(const std::string& path, const ReadOptions& options,
                                               std::string* error) {
    auto s = std::make_unique<State>();
    s->path = path;
    s->options = options;
    // A name that looks numbered but that Parse rejects is tried as an ordinary file.
    const std::optional<SequencePattern> pattern = IsSequencePattern(path) ? SequencePattern::Parse(path) : std::nullopt;
    const bool opened = pattern ? s->OpenSequence(*pattern, error) : s->OpenFile(error);
    if (!opened)
        return nullptr;
    return std::unique_ptr<MediaReader>(new MediaReader(std::move(s)));
}

std::unique_ptr<MediaReader> MediaReader::Open(const std::string& path, double fps, std::string* error) {
    ReadOptions options;
    options.fps = fps;
    return Open(path, options, error);
}

bool MediaReader::Next(MediaFrame& out, std::string* error) {
    State& s = *state_;
    error->clear();
    if (s.sequence)
        return s.NextInSequence(out, error);
    if (s.still) {
        if (s.produced++ > 0)
            return false;
        out = std::move(*s.still);
        return true;
    }
    return s.NextDecoded(out, error);
}

bool MediaReader::State::NextInSequence(MediaFrame& out, std::string* error) {
    const int64_t number = sequence->first() + skipped + produced;
    if (number > sequence->last())
        return false;
    // Time comes from the count of frames handed out, since each file is read as a still and knows
    // nothing of its place in the sequence.
    const double time = static_cast<double>(produced) / options.fps;
    if (!sequence->Has(number)) {
        // Without holdGaps a gap ends the sequence with no error, like its normal end; stoppedAt
        // records the missing name.
        if (!options.holdGaps) {
            stoppedAt = sequence->pattern().NameOf(number);
            return false;
        }
        out = held;
        out.time = time;
        ++produced;
        return true;
    }
    if (!current) {
        ReadOptions one = options;
        one.start = 0.0;
        current = MediaReader::Open(sequence->pattern().PathOf(number), one, error);
        if (!current)
            return false;
    }
    const bool read = current->Next(out, error);
    current.reset();
    // A file that ends without a frame and without an error of its own has to become an error
    // here, or it would pass for the end of the sequence.
    if (!read)
        return error->empty() ? Fail(sequence->pattern().NameOf(number) + " holds no picture", 0, error) : false;
    out.time = time;
    ++produced;
    // The copy of a whole picture is made only when the next number is missing.
    if (number < sequence->last() && !sequence->Has(number + 1))
        held = out;
    return true;
}

// Deinterlacing as players do it (bwdif, one frame a frame, in the
// stream's field order), then the constant rate asked for, then the colours
// players show.
bool MediaReader::State::OpenFilter(std::string* error) {
    filterChecked = true;
    AVStream* s = format->streams[stream];
    std::string chain;
    if (options.deinterlace && Interlaced(s->codecpar->field_order, *frame)) {
        deinterlacedField = FirstField(s->codecpar->field_order, *frame);
        chain = std::string("bwdif=mode=send_frame:deint=all:parity=") + (deinterlacedField == "top" ? "tff" : "bff");
    }
    if (resampledRate) {
        const AVRational rate = av_d2q(*resampledRate, 1000000);
        chain += (chain.empty() ? "fps=fps=" : ",fps=fps=") + std::to_string(rate.num) + "/" + std::to_string(rate.den);
    }
    // Last, on the frames that come out: the colours as players show them.
    if (!colour.chain.empty())
        chain += (chain.empty() ? "" : ",") + colour.chain;
    if (chain.empty())
        return true;
    std::string reason;
    filter = FrameFilter::Open(chain, *frame, s->time_base.num, s->time_base.den, &reason);
    if (!filter)
        return Fail(reason, 0, error);
    secondsPerTick = filter->secondsPerTick();
    const AVRational rate = av_guess_frame_rate(format, s, nullptr);
    if (rate.num > 0 && rate.den > 0)
        frameStep = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), s->time_base));
    return true;
}

// A filtered frame into `out`, when the filter has one (*got).
bool MediaReader::State::Filtered(MediaFrame& out, bool* got, std::string* error) {
    const int code = filter->Receive(frame);
    *got = code == 0;
    if (code == 0) {
        const bool ok = Convert(out, error);
        av_frame_unref(frame);
        return ok;
    }
    // Having no frame yet and being at the end are both normal: the result is true with *got
    // false, and NextDecoded decides what follows.
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || Fail("the video filter failed", code, error);
}

// A decoded frame into `out` (*got), or into the filter, whose turn it is then.
bool MediaReader::State::Decoded(MediaFrame& out, bool* got, std::string* error) {
    // The best-effort time fills in for a missing pts. Convert and the filter both read pts, so
    // this comes first.
    frame->pts = frame->best_effort_timestamp;
    bool ok = filterChecked || OpenFilter(error);
    *got = ok && !filter;
    if (*got) {
        ok = Convert(out, error);
    } else if (ok) {
        // The maximum keeps the end from moving back; a frame without a duration counts as
        // frameStep long.
        if (frame->pts != AV_NOPTS_VALUE)
            filterEnd = std::max(filterEnd, frame->pts + (frame->pkt_duration > 0 ? frame->pkt_duration : frameStep));
        const int code = filter->Send(frame);
        ok = code >= 0 || Fail("the video filter refused a frame", code, error);
    }
    av_frame_unref(frame);
    return ok;
}

bool MediaReader::State::NextDecoded(MediaFrame& out, std::string* error) {
    for (;;) {
        bool got = false;
        if (filter) {
            if (!Filtered(out, &got, error))
                return false;
            if (got)
                return true;
            if (filterClosed)
                return false;
        }
        std::string reason;
        const int code = video.Next(frame, &reason);
        if (code == 0) {
            if (!Decoded(out, &got, error))
                return false;
            if (got)
                return true;
            continue;
        }
        if (code != AVERROR_EOF)
            return Fail(reason, 0, error);
        if (!filter || filterClosed)
            return false;
        filter->Close(filterEnd);
        filterClosed = true;
    }
}

int MediaReader::width() const {
    const State& s = *state_;
    // Rotation is 0, 90, 180 or 270, so the remainder is nonzero just for the sideways turns,
    // which swap the sides.
    return s.rotation % 180 ? s.takenHeight : s.takenWidth;
}

int MediaReader::height() const {
    const State& s = *state_;
    return s.rotation % 180 ? s.takenWidth : s.takenHeight;
}

int MediaReader::storedWidth() const {
    const State& s = *state_;
    return s.rotation % 180 ? s.storedHeight : s.storedWidth;
}

int MediaReader::storedHeight() const {
    const State& s = *state_;
    return s.rotation % 180 ? s.storedWidth : s.storedHeight;
}

int MediaReader::pixelAspectNum() const {
    return state_->aspect.num;
}

int MediaReader::pixelAspectDen() const {
    return state_->aspect.den;
}

const std::string& MediaReader::deinterlacedField() const {
    return state_->deinterlacedField;
}

const std::string& MediaReader::colourMapping() const {
    return state_->colour.what;
}

bool MediaReader::resampled() const {
    return state_->resampledRate.has_value();
}

int MediaReader::rotation() const {
    return state_->rotation;
}

bool MediaReader::hasAlpha() const {
    const State& s = *state_;
    if (s.sequence)
        return s.sequenceAlpha;
    // Only a large PNG has neither sequence nor codec; it counts as having alpha, whatever the
    // file holds.
    if (!s.codec)
        return true;
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(s.codec->pix_fmt);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_ALPHA);
}

double MediaReader::frameRate() const {
    return state_->FrameRate();
}

double MediaReader::State::FrameRate() const {
    // A sequence or a large PNG has no container to ask, so the caller's rate stands, as it does
    // when FFmpeg finds none.
    if (!format)
        return options.fps;
    if (resampledRate)
        return *resampledRate;
    const AVRational rate = av_guess_frame_rate(format, format->streams[stream], nullptr);
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : options.fps;
}

int64_t MediaReader::frameCountHint() const {
    return state_->FrameCountHint();
}

int64_t MediaReader::State::FrameCountHint() const {
    if (sequence)
        return sequence->length() - skipped;
    if (!format)
        return 1;
    const AVStream* s = format->streams[stream];
    double seconds = 0.0;
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        seconds = s->duration * av_q2d(s->time_base);
    else if (format->duration > 0)
        seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
    if (options.start <= 0.0 && s->nb_frames > 0 && !resampledRate)
        return s->nb_frames;
    // A start past the end holds none; rounding is kept within int64.
    const double frames = (seconds - options.start) * FrameRate();
    return frames > 0.0 ? std::llround(std::min(frames, 1e15)) : 0;
}

int64_t MediaReader::missingCount() const {
    return state_->sequence ? state_->sequence->MissingCount() : 0;
}

std::string MediaReader::missingFiles() const {
    return state_->sequence ? state_->sequence->DescribeMissing() : "";
}

const std::string& MediaReader::stoppedAt() const {
    return state_->stoppedAt;
}

std::string MediaReader::streamChoice() const {
    return state_->format ? state_->video.choice() : "";
}

int MediaReader::videoStream() const {
    return state_->format ? state_->video.stream() : -1;
}

std::string MediaReader::alphaLost() const {
    return state_->format ? state_->video.alphaLost() : "";
}

int64_t MediaReader::badPackets() const {
    return state_->format ? state_->video.badPackets() : 0;
}

std::vector<double> MediaReader::heldAt() const {
    return state_->format ? state_->video.heldAt() : std::vector<double>{};
}

double MediaReader::endedEarlyAt() const {
    return state_->format ? state_->video.endedEarlyAt() : -1.0;
}

double MediaReader::announcedLength() const {
    return state_->format ? state_->video.announcedLength() : 0.0;
}

}  // namespace ffglhost
