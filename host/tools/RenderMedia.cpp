/*
 * Supplies a render's input frames and takes its finished pictures. FrameSource::Open sets up the
 * demo clip or a media reader, and Next then hands out one frame per call until a limit, the
 * duration, the end or an error stops it. FrameSink::Open creates the writer and the contact
 * sheet, Write feeds both, and Finish completes the output before it composes the sheet.
 * FramePipeline calls Next and Write on two different threads, so what these gather is to be read
 * after its Finish has joined them. OutputProblem and FrameCountProblem turn down option
 * combinations that cannot be rendered.
 */
#include "host/tools/RenderMedia.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "host/media/DemoClip.h"
#include "host/tools/OutputGuard.h"

namespace ffglrender {

using ffglhost::OutputKind;

namespace {

void Say(const std::string& line) {
    std::fprintf(stderr, "ffgl-render: %s\n", line.c_str());
}

// At least one; past kMaxFrames, kMaxFrames + 1 (which FrameCountProblem
// refuses) rather than a count that has no int.
int FramesOf(double seconds, double fps) {
    // Compared as a double before the cast, since converting a value beyond int's range is
    // undefined. 2.5 s at 29.97 fps is 74.925, so 75 frames; 0.001 s at 30 fps rounds to 0 and
    // becomes 1.
    const double frames = std::round(seconds * fps);
    return frames > kMaxFrames ? kMaxFrames + 1 : std::max(1, static_cast<int>(frames));
}

void Note(const Options& o, const std::string& line) {
    if (!o.quiet)
        std::fprintf(stderr, "ffgl-render: note: %s\n", line.c_str());
}

// Audio that an output cannot hold is named, never dropped without a word;
// a .png is one picture, where nobody looks for sound.
void NoteAudioLeftOut(const Options& o, OutputKind kind) {
    // HasAudio comes last, so the input is asked about sound only when the options and the output
    // kind leave the question open.
    if (o.noAudio || o.input.empty() || o.out.empty() || kind == OutputKind::Png || ffglhost::CarriesAudio(kind) ||
        !ffglhost::HasAudio(o.input))
        return;
    const char* holder = kind == OutputKind::Folder ? "PNG frames hold" : "a .gif holds";
    Note(o, std::string("the input's audio is not carried: ") + holder + " none (.mp4 and .mov carry it)");
}

// Shared by CodecProblem and FrameSink::Open, so the check and the writer work from the same
// settings. A codec name that CodecNamed does not know becomes Default. audioStart follows --start
// so that the sound is taken from the same point of the input as the pictures.
ffglhost::WriterSettings WriterSettingsOf(const Options& o) {
    ffglhost::WriterSettings settings;
    settings.codec = ffglhost::CodecNamed(o.codec).value_or(ffglhost::VideoCodec::Default);
    settings.crf = o.crf;
    settings.quality = o.quality;
    settings.replace = o.overwrite;
    if (!o.noAudio)
        settings.audioFrom = o.input;
    settings.audioStart = o.start;
    settings.threads = o.threads;
    return settings;
}

// The codec the file holds and the settings that apply to it; an option that
// would change nothing is refused rather than ignored.
std::optional<std::string> CodecProblem(const Options& o, OutputKind kind) {
    using ffglhost::VideoCodec;
    const ffglhost::WriterSettings settings = WriterSettingsOf(o);
    if (const auto problem = ffglhost::CodecProblem(kind, settings.codec))
        return "--out " + o.out + ": " + *problem;
    // Default is resolved first, so --crf and --quality are judged against the codec the file will
    // really hold, even when --codec was not given.
    const VideoCodec codec = settings.codec == VideoCodec::Default ? ffglhost::DefaultCodecOf(kind) : settings.codec;
    const std::string name = kind == OutputKind::Folder ? "PNG frames" : ffglhost::CodecName(codec);
    if (o.crf && codec != VideoCodec::H264)
        return "--crf applies to h264 only, and this output is " + name;
    if (o.quality && !ffglhost::CodecTakesQuality(codec))
        return "--quality applies to prores_4444 and prores_422hq only, and this output is " + name;
    // Without both numbers the size depends on the input, which is not open at this point.
    if (o.width && o.height)
        if (const auto problem = ffglhost::CodecSizeProblem(codec, *o.width, *o.height))
            return *problem;
    return std::nullopt;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// "1.25 s", "3 s": times of the input as a note names them, to the
// hundredth, as --start takes them.
std::string Seconds(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", seconds);
    std::string shown = text;
    // The decimal point stops the erase, so zeros of the whole part survive: "10.00" becomes "10."
    // and then "10", and "1.50" becomes "1.5".
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.')
        shown.pop_back();
    return shown + " s";
}

}  // namespace

FrameSource::FrameSource(const Options& o) : options_(o), fps_(o.fps) {
    // limit_ is the hard stop for Next. It stays empty for a real input without --frames, which
    // then runs to its own end; the demo clip has no end, so it is given one here.
    if (o.frames || o.input.empty())
        limit_ = o.frames.value_or(kDemoFrames);
    // The smaller of the two wins: --frames 100 with --duration 2 at 30 fps gives 60. A real
    // input's duration waits for OpenInput, where its own frame rate is known.
    if (o.input.empty() && o.duration)
        limit_ = std::min(o.frames.value_or(kMaxFrames), FramesOf(*o.duration, o.fps));
    // Without a plugin nothing else brings the frames to --size.
    exact_ = o.inputOnly;
    // An empty fit_ leaves frames at the reader's size. Once it is set, OpenInput and Next read
    // *o.height as well as *o.width, so the two options must come together.
    if (o.width && (o.fit != "stretch" || exact_))
        fit_ = o.fit == "contain" ? ffglhost::Fit::Contain : o.fit == "cover" ? ffglhost::Fit::Cover
                                                                               : ffglhost::Fit::Stretch;
}

std::unique_ptr<FrameSource> FrameSource::Open(const Options& o, int maxSide, std::string* error) {
    auto source = std::unique_ptr<FrameSource>(new FrameSource(o));
    if (o.input.empty()) {
        source->width_ = o.width.value_or(kDemoWidth);
        source->height_ = o.height.value_or(kDemoHeight);
        // The constructor set limit_ for an empty input, so the dereference holds.
        source->total_ = *source->limit_;
    } else if (!source->OpenInput(maxSide, error)) {
        return nullptr;
    }
    // A PNG file is one still: without --frames, the first frame.
    if (ffglhost::OutputKindOf(o.out) == OutputKind::Png)
        source->Limit(1);
    return source;
}

bool FrameSource::OpenInput(int maxSide, std::string* error) {
    const Options& o = options_;
    ffglhost::ReadOptions read;
    read.fps = o.fps;
    read.autorotate = o.autorotate;
    read.startNumber = o.startNumber;
    read.holdGaps = !o.strictSequence;
    read.start = o.start;
    read.maxSide = maxSide;
    read.maxSideName = "GL_MAX_TEXTURE_SIZE";
    read.deinterlace = o.deinterlace;
    read.showColour = o.showColour;
    // constantRate is set only when the user gave --fps; read.fps carries the value either way.
    if (o.fpsGiven)
        read.constantRate = o.fps;
    read.threads = o.threads;
    read.videoStream = o.videoStream.value_or(-1);
    read.strictDecode = o.strictDecode;
    reader_ = ffglhost::MediaReader::Open(o.input, read, error);
    if (!reader_)
        return false;
    width_ = reader_->width();
    height_ = reader_->height();
    // From here the reader's rate replaces the one from the options, and the durations below are
    // counted with it.
    fps_ = reader_->frameRate();
    // The hint is capped as a 64-bit number before it is narrowed to int. total_ is an expected
    // count and does not stop Next; limit_ does that.
    total_ = o.frames.value_or(static_cast<int>(std::min<int64_t>(reader_->frameCountHint(), kMaxFrames)));
    // For a moving input only the expected count shrinks here, because Next ends it by frame time.
    // That keeps inputs with uneven frame times correct, where a count would cut at the wrong
    // moment.
    if (o.duration) {
        // A still stands for as many frames as the duration holds.
        if (reader_->frameCountHint() <= 1)
            Limit(FramesOf(*o.duration, fps_));
        else
            total_ = std::min(total_, FramesOf(*o.duration, fps_));
    }
    // Cross-multiplying compares the shapes without rounding, in 64 bits to avoid overflow.
    // 1920x1080 against --size 1280x720 gives 1382400 on both sides, so the input's size is kept
    // unless exact_ asks for the precise one.
    if (fit_ && (exact_ || static_cast<int64_t>(width_) * *o.height != static_cast<int64_t>(height_) * *o.width)) {
        width_ = *o.width;
        height_ = *o.height;
    }
    // Printed through Say rather than Note, so --quiet does not hide it.
    if (reader_->missingCount() > 0 && !o.strictSequence)
        Say("warning: " + o.input + ": " + std::to_string(reader_->missingCount()) + " file" +
            (reader_->missingCount() == 1 ? "" : "s") + " missing (" + reader_->missingFiles() +
            "); the frame before each gap is held");
    if (!reader_->streamChoice().empty())
        Note(o, o.input + " has " + reader_->streamChoice() + " (--video-stream N takes another)");
    const int storedWidth = reader_->storedWidth(), storedHeight = reader_->storedHeight();
    if (!o.quiet && static_cast<int64_t>(storedWidth) * storedHeight > ffglhost::kMaxInputPixels)
        Say("note: " + o.input + " is " + std::to_string(storedWidth) + "x" + std::to_string(storedHeight) +
            ", more pixels than an 8K frame; it is scaled to " + std::to_string(reader_->width()) + "x" +
            std::to_string(reader_->height()) + " as it is read");
    if (!reader_->colourMapping().empty())
        Note(o, o.input + " is " + reader_->colourMapping() + "; --colour-as-is keeps its coded values");
    return true;
}

bool FrameSource::Next(ffglhost::MediaFrame& frame, std::string* error) {
    // An empty error is how callers tell the end of the input from a failure, so text left from an
    // earlier call must go.
    error->clear();
    if (produced_ >= limit_.value_or(kMaxFrames))
        return false;
    if (!reader_) {
        frame.width = width_;
        frame.height = height_;
        // Output time starts at 0 whatever --start says; the offset goes into the drawn content
        // alone.
        frame.time = produced_ / fps_;
        frame.rgba = ffglhost::RenderDemoFrame(width_, height_, options_.start + frame.time);
    } else if (!still_ && reader_->Next(frame, error)) {
        // A frame at the duration itself is already outside: 2 s at 30 fps keeps frames 0 to 59
        // and drops the one at 2.0. The small tolerance also drops it when rounding puts it just
        // below.
        if (options_.duration && frame.time >= *options_.duration - 1e-6)
            return false;
        if (produced_ > 0) {
            // The first step seeds the shortest, as comparing with an unset value would mean
            // nothing. Remarks uses both extremes to tell whether the rate varies.
            const double step = frame.time - lastTime_;
            shortestStep_ = produced_ == 1 ? step : std::min(shortestStep_, step);
            longestStep_ = std::max(longestStep_, step);
        }
        lastTime_ = frame.time;
        // Fitting comes before the copy into last_, so a held still is repeated at its final size
        // without being fitted again.
        if (fit_)
            frame = fitter_.Fitted(frame, *options_.width, *options_.height, *fit_, exact_);
        // Only an input of one picture is held, and only when frames are asked for.
        if (produced_ == 0 && limit_ && *limit_ > 1)
            last_ = frame;
    } else if (error->empty() && limit_ && (still_ || produced_ == 1)) {
        // One picture and more frames asked for: a still, held.
        still_ = true;
        // last_ is filled by now: passing the limit check with one frame produced means the limit
        // is above 1, which is when the first frame was kept. It is copied, not moved, because
        // later calls need it again.
        frame = last_;
        frame.time = produced_ / fps_;
    } else {
        // Set when the reader ran out without an error. Stopping at the limit or at the duration
        // returns earlier and leaves it alone.
        ended_ = error->empty();
        return false;
    }
    ++produced_;
    return true;
}

const std::string& FrameSource::stoppedAt() const {
    // A static string, so that a reference can be returned when there is no reader.
    static const std::string kNone;
    return reader_ ? reader_->stoppedAt() : kNone;
}

// Each remark starts with "; " so it can be appended to a line. The rate remark needs the steps
// Next has gathered, so call this after reading. Its margin absorbs tick rounding: with steps of
// 0.033 and 0.034 s the threshold is 0.033 * 1.2 + 0.002 = 0.0416, so they count as constant,
// while a step of 0.067 does not.
std::string FrameSource::Remarks() const {
    if (!reader_)
        return "";
    std::string text;
    const ffglhost::MediaReader& r = *reader_;
    if (r.pixelAspectNum() != r.pixelAspectDen())
        text += "; the input's " + SizeText(r.storedWidth(), r.storedHeight()) + " pictures have " +
                std::to_string(r.pixelAspectNum()) + ":" + std::to_string(r.pixelAspectDen()) +
                " pixels, shown as " + SizeText(r.width(), r.height());
    if (!r.deinterlacedField().empty())
        text += "; the input is interlaced (" + r.deinterlacedField() +
                " field first) and was deinterlaced (--no-deinterlace keeps its fields)";
    // Containers store times in ticks (a millisecond in Matroska), so a
    // constant rate shows steps a tick apart.
    if (!r.resampled() && longestStep_ > shortestStep_ * 1.2 + 0.002)
        text += "; the input's frame rate varies and the output keeps its timing (--fps F makes it constant)";
    return text;
}

std::vector<std::string> FrameSource::Afterword() const {
    std::vector<std::string> lines;
    if (!reader_)
        return lines;
    const ffglhost::MediaReader& r = *reader_;
    const std::string& input = options_.input;
    if (!r.alphaLost().empty() && !options_.quiet)
        lines.push_back("note: " + input + ": " + r.alphaLost());
    if (r.badPackets() > 0) {
        std::string times;
        const std::vector<double>& held = r.heldAt();
        constexpr size_t kNamed = 8;
        // " and " goes before the last time only when all are named: three give "1 s, 2 s and 3
        // s". Ten give eight separated by commas, then " and 2 more".
        for (size_t i = 0; i < std::min(held.size(), kNamed); ++i)
            times += (i == 0 ? "" : i + 1 == held.size() ? " and " : ", ") + Seconds(held[i]);
        if (held.size() > kNamed)
            times += " and " + std::to_string(held.size() - kNamed) + " more";
        lines.push_back("warning: " + input + ": " + std::to_string(r.badPackets()) +
                        (r.badPackets() == 1 ? " packet does" : " packets do") + " not decode" +
                        (held.empty() ? "" : "; the frame before is held at " + times) +
                        " (--strict-decode stops there instead)");
    }
    // A negative value means the input did not end early. An announced length of zero or less
    // counts as unknown and changes the wording.
    if (r.endedEarlyAt() >= 0.0)
        lines.push_back("warning: " + input + " ends at " + Seconds(r.endedEarlyAt()) +
                        (r.announcedLength() > 0.0 ? " of the " + Seconds(r.announcedLength()) + " it announces"
                                                   : ", where it breaks off") +
                        "; rendered to there");
    return lines;
}

void FrameSource::Limit(int frames) {
    limit_ = frames;
    // A total of 0 means no count is known and takes the limit; a known total can only shrink.
    total_ = total_ > 0 ? std::min(total_, frames) : frames;
}

bool FrameSink::Open(const Options& o, int width, int height, double fps, int audioOriginStream,
                     std::string* error) {
    // Only the address is kept, and KeptOnStop and Finish read through it, so the options must
    // outlive the sink.
    options_ = &o;
    fps_ = fps;
    if (!o.contactSheet.empty())
        sheet_ = std::make_unique<ffglhost::ContactSheet>(o.sheetFrames, o.sheetCols, o.sheetWidth, width, height);
    if (o.out.empty())
        return true;
    NoteAudioLeftOut(o, ffglhost::OutputKindOf(o.out));
    ffglhost::WriterSettings settings = WriterSettingsOf(o);
    // Not part of WriterSettingsOf, because it comes from the caller and not from the options.
    settings.audioOriginStream = audioOriginStream;
    writer_ = ffglhost::OpenFrameWriter(o.out, width, height, fps, settings, error);
    if (!writer_)
        return false;
    for (const std::string& note : writer_->Notes())
        Note(o, note);
    return true;
}

bool FrameSink::Write(int index, double time, const std::vector<uint8_t>& rgba, bool opaque, std::string* error) {
    if (sheet_)
        sheet_->Offer(index, time, rgba.data());
    // Without --out there is no writer and the call succeeds, which lets a run produce a contact
    // sheet alone.
    return !writer_ || writer_->Write(index, time, rgba.data(), opaque, error);
}

std::string FrameSink::KeptOnStop(int written) const {
    const std::string sheet = options_->contactSheet.empty() ? "" : "; the contact sheet is not written";
    // With no writer the sheet's text stands alone, so its leading "; " is cut off.
    if (!writer_)
        return sheet.empty() ? "" : sheet.substr(2);
    return writer_->KeptOnStop(written) + sheet;
}

bool FrameSink::Finish(std::string* error) {
    // If the main output fails, the contact sheet is not written either.
    if (writer_ && !writer_->Finish(error))
        return false;
    if (!sheet_)
        return true;
    int width = 0, height = 0;
    const std::vector<uint8_t> picture = sheet_->Compose(&width, &height);
    // Fresh settings rather than WriterSettingsOf: the sheet is a single PNG, so the video's
    // codec, quality and audio options must not reach it.
    ffglhost::WriterSettings sheetSettings;
    sheetSettings.replace = options_->overwrite;
    auto sheetWriter = ffglhost::MediaWriter::Open(options_->contactSheet, width, height, fps_, sheetSettings, error);
    return sheetWriter && sheetWriter->Write(picture.data(), 0.0, error) && sheetWriter->Finish(error);
}

void NoteOnePicture(const Options& o, const FrameSource& source) {
    const OutputKind kind = ffglhost::OutputKindOf(o.out);
    // A folder or a .png with one picture is nothing unusual, so the hint is kept for the other
    // kinds. At 25 fps it reads 0.040 s and suggests --frames 125.
    if (!source.onePicture() || kind == OutputKind::Folder || kind == OutputKind::Png)
        return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f s at %g fps", 1.0 / source.fps(), source.fps());
    Note(o, o.input + " holds one picture, so " + o.out + " holds one frame (" + seconds +
                "); --duration 5 or --frames " + std::to_string(FramesOf(5.0, source.fps())) +
                " holds it for 5 seconds");
}

std::optional<std::string> FrameCountProblem(const Options& o, double fps) {
    // FramesOf stops at kMaxFrames + 1, which is enough to detect the excess. The message works
    // out the count again as a double to show the real number: 100000 s at 60 fps reads 6000000.
    if (!o.duration || FramesOf(*o.duration, fps) <= kMaxFrames)
        return std::nullopt;
    char text[160];
    std::snprintf(text, sizeof text, "--duration %.9g is %.0f frames at %.4g fps; a render holds at most %d (as --frames)",
                  *o.duration, std::round(*o.duration * fps), fps, kMaxFrames);
    return std::string(text);
}

std::optional<std::string> OutputProblem(const Options& o) {
    if (!o.contactSheet.empty() && ffglhost::OutputKindOf(o.contactSheet) != OutputKind::Png)
        return "--contact-sheet wants a .png file, got '" + o.contactSheet + "'";
    const OutputKind kind = ffglhost::OutputKindOf(o.out);
    // A name with an extension this host does not write would otherwise
    // become a folder called x.mp3; a folder's name may carry a dot when it
    // ends in a slash or is there already.
    std::error_code ignored;
    const bool folderNamed = !o.out.empty() && (o.out.back() == '/' || std::filesystem::is_directory(o.out, ignored));
    std::string extension = std::filesystem::path(o.out).extension().string();
    // Lower case makes ".MP3" read as ".mp3" in the message. The cast to unsigned char is needed
    // because tolower is undefined for negative values other than EOF, which bytes of a UTF-8 name
    // can be.
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (o.out == "-" || (kind == OutputKind::Folder && !extension.empty() && !folderNamed)) {
        std::string known;
        const std::vector<std::string> extensions = ffglhost::OutputExtensions();
        for (size_t i = 0; i < extensions.size(); ++i)
            known += (i == 0 ? "" : i + 1 == extensions.size() ? " or " : ", ") + extensions[i];
        return "--out " + o.out + ": " +
               (o.out == "-" ? std::string("standard output is not written here") : extension + " is not written here") +
               "; use a folder (frame_0000.png, ...) or a " + known + " file";
    }
    // Runs after the extension check, so a mistyped file name is reported as such and not as a
    // codec conflict of a PNG folder.
    if (const auto problem = CodecProblem(o, kind))
        return problem;
    if (o.frames && *o.frames > ffglhost::MaxFramesOf(kind))
        return "a .png output holds one frame, not " + std::to_string(*o.frames) +
               "; use a folder, .gif, .mp4 or .mov for more";
    return std::nullopt;
}

}  // namespace ffglrender
