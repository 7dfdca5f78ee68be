// Where ffgl-render's frames come from (the demo clip or footage) and where
// they go (PNG frames, a media file, a contact sheet).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media/ContactSheet.h"
#include "host/media/FrameFitter.h"
#include "host/media/MediaFrame.h"
#include "host/media/MediaReader.h"
#include "host/media/FrameWriter.h"
#include "host/media/MediaWriter.h"
#include "host/tools/RenderOptions.h"

namespace ffglrender {

// The demo clip, or footage FFmpeg decodes, trimmed by --start and
// --duration and fitted to --size. A still stands for as many frames as
// --frames asks, --fps apart.
class FrameSource {
public:
    // Null with one line of reason in *error. A picture with a side beyond
    // maxSide (0: none) is refused before it is decoded.
    static std::unique_ptr<FrameSource> Open(const Options& o, int maxSide, std::string* error);

    // False at the end of the render (*error empty) or on a failure.
    bool Next(ffglhost::MediaFrame& frame, std::string* error);

    int width() const { return width_; }
    int height() const { return height_; }
    double fps() const { return fps_; }
    int total() const { return total_; }  // 0 when not known
    // The missing file of an image sequence that ended the render under
    // --strict-sequence; empty otherwise.
    const std::string& stoppedAt() const;
    // What the summary line says of how the input was taken in ("; the
    // input's 720x576 pictures have 64:45 pixels, shown as 1024x576"), each
    // clause after "; ", once the frames are read. Empty when nothing is
    // worth saying.
    std::string Remarks() const;
    // Whether the input, read to its end, held one picture: a still, or a
    // clip of one frame.
    bool onePicture() const { return ended_ && produced_ == 1; }
    // The input's video stream read (FFmpeg's numbers); -1 for none.
    int videoStream() const { return reader_ ? reader_->videoStream() : -1; }
    // What the end of the run says of the input, a line each, once the
    // frames are read: the packets that did not decode, a file that ended
    // short ("warning: ..."), alpha the decoder lost ("note: ...", left out
    // with --quiet).
    std::vector<std::string> Afterword() const;

private:
    explicit FrameSource(const Options& o);
    bool OpenInput(int maxSide, std::string* error);
    void Limit(int frames);

    const Options& options_;
    std::optional<ffglhost::Fit> fit_;  // absent: frames go to the plugin at their own size
    bool exact_ = false;  // no plugin scales the frames: they are brought to --size whatever its shape
    ffglhost::FrameFitter fitter_;
    std::unique_ptr<ffglhost::MediaReader> reader_;
    ffglhost::MediaFrame last_;
    bool still_ = false;
    std::optional<int> limit_;
    int produced_ = 0;
    bool ended_ = false;  // the input ran out, with no failure
    double lastTime_ = 0.0;
    double shortestStep_ = 0.0, longestStep_ = 0.0;  // between frames, in seconds
    int width_ = 0, height_ = 0, total_ = 0;
    double fps_;
};

// A folder of PNG frames or a media file, and the contact sheet, fed the same
// frames: premultiplied RGBA8, row 0 at the bottom.
class FrameSink {
public:
    // `audioOriginStream`: the input's video stream the frames come from,
    // whose first frame the carried audio is timed from.
    bool Open(const Options& o, int width, int height, double fps, int audioOriginStream, std::string* error);
    // `opaque` as MediaFrame::opaque.
    bool Write(int index, double time, const std::vector<uint8_t>& rgba, bool opaque, std::string* error);
    // Completes the media file and writes the contact sheet.
    bool Finish(std::string* error);
    // What a stop after `written` frames leaves, for its message.
    std::string KeptOnStop(int written) const;

private:
    const Options* options_ = nullptr;
    double fps_ = 30.0;
    std::unique_ptr<ffglhost::FrameWriter> writer_;  // none without --out
    std::unique_ptr<ffglhost::ContactSheet> sheet_;
};

// A note, once the render is complete, when a video file got one frame
// because its input was one picture: how long that is and how to hold it.
void NoteOnePicture(const Options& o, const FrameSource& source);

// What is wrong with the output options, checked before any input is opened
// or GL work done.
std::optional<std::string> OutputProblem(const Options& o);

// A --duration of more frames at `fps` (the input's rate) than a render
// holds, checked once the input is open; the cap is kMaxFrames, as for
// --frames.
std::optional<std::string> FrameCountProblem(const Options& o, double fps);

}  // namespace ffglrender
