#include "host/tools/RenderMedia.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "host/DemoClip.h"
#include "host/PartialFile.h"
#include "host/Png.h"
#include "host/tools/OutputGuard.h"

namespace ffglrender {

using ffglhost::OutputKind;

namespace {

std::string FramePath(const std::string& dir, int frame) {
    char name[32];
    std::snprintf(name, sizeof name, kFramePattern, frame);
    return (std::filesystem::path(dir) / name).string();
}

ffglhost::WriterSettings WriterSettingsOf(const Options& o) {
    ffglhost::WriterSettings settings;
    settings.codec = ffglhost::CodecNamed(o.codec).value_or(ffglhost::VideoCodec::Default);
    settings.crf = o.crf;
    settings.quality = o.quality;
    settings.replace = o.overwrite;
    return settings;
}

// The codec the file holds and the settings that apply to it; an option that
// would change nothing is refused rather than ignored.
std::optional<std::string> CodecProblem(const Options& o, OutputKind kind) {
    using ffglhost::VideoCodec;
    const ffglhost::WriterSettings settings = WriterSettingsOf(o);
    if (const auto problem = ffglhost::CodecProblem(kind, settings.codec))
        return "--out " + o.out + ": " + *problem;
    const VideoCodec codec = settings.codec == VideoCodec::Default ? ffglhost::DefaultCodecOf(kind) : settings.codec;
    const std::string name = kind == OutputKind::Folder ? "PNG frames" : ffglhost::CodecName(codec);
    if (o.crf && codec != VideoCodec::H264)
        return "--crf applies to h264 only, and this output is " + name;
    if (o.quality && codec != VideoCodec::ProRes4444)
        return "--quality applies to prores_4444 only, and this output is " + name;
    if (o.width && o.height)
        if (const auto problem = ffglhost::CodecSizeProblem(codec, *o.width, *o.height))
            return *problem;
    return std::nullopt;
}

// Frames are moved into place whole: a full disk leaves no truncated one.
bool WriteFrame(const std::string& path, int width, int height, const std::vector<uint8_t>& straight, bool replace,
                std::string* error) {
    ffglhost::PartialFile file;
    return file.Create(path, error) &&
           ffglhost::WritePngRGBA(file.temporary(), width, height, straight.data(), true, error) &&
           file.Commit(replace, error);
}

}  // namespace

FrameSource::FrameSource(const Options& o) : fps_(o.fps) {
    if (o.frames || o.input.empty())
        limit_ = o.frames.value_or(kDemoFrames);
}

std::unique_ptr<FrameSource> FrameSource::Open(const Options& o, std::string* error) {
    auto source = std::unique_ptr<FrameSource>(new FrameSource(o));
    if (o.input.empty()) {
        source->width_ = o.width.value_or(kDemoWidth);
        source->height_ = o.height.value_or(kDemoHeight);
        source->total_ = o.frames.value_or(kDemoFrames);
    } else {
        source->reader_ = ffglhost::MediaReader::Open(o.input, o.fps, error);
        if (!source->reader_)
            return nullptr;
        source->width_ = source->reader_->width();
        source->height_ = source->reader_->height();
        source->fps_ = source->reader_->frameRate();
        source->total_ = o.frames.value_or(static_cast<int>(source->reader_->frameCountHint()));
    }
    // A PNG file is one still: without --frames, the first frame.
    if (ffglhost::OutputKindOf(o.out) == OutputKind::Png)
        source->Limit(1);
    return source;
}

bool FrameSource::Next(ffglhost::MediaFrame& frame, std::string* error) {
    error->clear();
    if (limit_ && produced_ >= *limit_)
        return false;
    if (!reader_) {
        frame.width = width_;
        frame.height = height_;
        frame.time = produced_ / fps_;
        frame.rgba = ffglhost::RenderDemoFrame(width_, height_, frame.time);
    } else if (!still_ && reader_->Next(frame, error)) {
        last_ = frame;
    } else if (error->empty() && limit_ && (still_ || produced_ == 1)) {
        // One picture and more frames asked for: a still, held.
        still_ = true;
        frame = last_;
        frame.time = produced_ / fps_;
    } else {
        return false;
    }
    ++produced_;
    return true;
}

void FrameSource::Limit(int frames) {
    limit_ = frames;
    total_ = total_ > 0 ? std::min(total_, frames) : frames;
}

bool FrameSink::Open(const Options& o, int width, int height, double fps, std::string* error) {
    options_ = &o;
    width_ = width;
    height_ = height;
    fps_ = fps;
    if (!o.contactSheet.empty())
        sheet_ = std::make_unique<ffglhost::ContactSheet>(o.sheetFrames, o.sheetCols, o.sheetWidth, width, height);
    if (o.out.empty())
        return true;
    if (ffglhost::OutputKindOf(o.out) != OutputKind::Folder) {
        writer_ = ffglhost::MediaWriter::Open(o.out, width, height, fps, WriterSettingsOf(o), error);
        return writer_ != nullptr;
    }
    // Replaced as the first new frame is written, not before: a render that
    // fails to start keeps the old set.
    if (o.overwrite)
        staleFrames_ = FrameSetIn(o.out);
    std::error_code failure;
    std::filesystem::create_directories(o.out, failure);
    if (failure)
        *error = "cannot create " + o.out + ": " + failure.message();
    return !failure;
}

bool FrameSink::Write(int index, double time, const std::vector<uint8_t>& rgba, std::string* error) {
    if (sheet_)
        sheet_->Offer(index, time, rgba.data());
    if (writer_)
        return writer_->Write(rgba.data(), time, error);
    if (options_->out.empty())
        return true;
    for (const std::string& stale : staleFrames_) {
        std::error_code failure;
        if (!std::filesystem::remove(stale, failure) && failure) {
            *error = "cannot remove " + stale + " of the earlier render: " + failure.message();
            return false;
        }
    }
    staleFrames_.clear();
    const std::vector<uint8_t> straight = ffglhost::Unpremultiply(rgba.data(), rgba.size() / 4);
    return WriteFrame(FramePath(options_->out, index), width_, height_, straight, options_->overwrite, error);
}

bool FrameSink::Finish(std::string* error) {
    if (writer_ && !writer_->Finish(error))
        return false;
    if (!sheet_)
        return true;
    int width = 0, height = 0;
    const std::vector<uint8_t> picture = sheet_->Compose(&width, &height);
    ffglhost::WriterSettings sheetSettings;
    sheetSettings.replace = options_->overwrite;
    auto sheetWriter = ffglhost::MediaWriter::Open(options_->contactSheet, width, height, fps_, sheetSettings, error);
    return sheetWriter && sheetWriter->Write(picture.data(), 0.0, error) && sheetWriter->Finish(error);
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
    if (const auto problem = CodecProblem(o, kind))
        return problem;
    if (o.frames && *o.frames > ffglhost::MaxFramesOf(kind))
        return "a .png output holds one frame, not " + std::to_string(*o.frames) +
               "; use a folder, .gif, .mp4 or .mov for more";
    return std::nullopt;
}

}  // namespace ffglrender
