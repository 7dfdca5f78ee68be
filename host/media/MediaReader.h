// Frames from footage through FFmpeg's libraries: a video file, an image
// sequence (shot_%04d.png) or a still image, as premultiplied RGBA8 with their
// times, so any of them can be the input texture of a render.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/media/MediaFrame.h"

namespace ffglhost {

// The picture budget: a larger one is scaled down on the way in to hold no
// more pixels than an 8K UHD frame (7680 x 4320), its aspect kept. A PNG is
// read row by row for that, so its memory stays bounded at any size.
constexpr int64_t kMaxInputPixels = int64_t{7680} * 4320;

struct ReadOptions {
    double fps = 30.0;  // times the frames of image sequences and stills, which carry none
    bool autorotate = true;  // pictures turned upright by their display matrix, as players show them
    std::optional<int64_t> startNumber;  // an image sequence's first; else the lowest number on disk
    bool holdGaps = true;  // a missing file of a sequence holds the frame before it; else reading stops there
    double start = 0.0;  // seconds into a video or sequence to begin at (a seek); times count from there
    int maxSide = 0;  // a picture with a longer side is refused from its header, before decoding; 0: none
    std::string maxSideName;  // what sets maxSide, for that message
    bool deinterlace = true;  // interlaced video deinterlaced (bwdif, in its field order); else the fields stay woven
    // HDR video tone-mapped to SDR BT.709 and wide primaries converted to
    // BT.709's, as players show them (ColourMapping.h); else coded values are
    // shown as SDR BT.709.
    bool showColour = true;
    // Video brought to this many frames per second, frames repeated or
    // dropped as FFmpeg's fps filter does; absent: its own timing.
    std::optional<double> constantRate;
    // Threads for decoding and converting: 0 for one per core.
    int threads = 0;
    // A video file's stream as FFmpeg numbers them; -1: the one FFmpeg's
    // command line takes (the largest picture, cover art last).
    int videoStream = -1;
    // A packet that does not decode, or a file that breaks off, ends the
    // reading as a failure; else it is skipped and the frame before held.
    bool strictDecode = false;
};

class MediaReader {
public:
    // Null with one line of reason in *error when the input cannot be decoded.
    static std::unique_ptr<MediaReader> Open(const std::string& path, const ReadOptions& options, std::string* error);
    static std::unique_ptr<MediaReader> Open(const std::string& path, double fps, std::string* error);

    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    // The next frame; false at the end of the input (*error left empty) or on
    // a failure (*error says what failed).
    bool Next(MediaFrame& frame, std::string* error);

    // The size of the frames Next returns: upright, within the picture budget.
    int width() const;
    int height() const;
    // The size the input stores its pictures at, upright. Pictures of
    // non-square pixels (anamorphic video) are shown square: width() takes
    // the pixel aspect in.
    int storedWidth() const;
    int storedHeight() const;
    // The width of a stored pixel over its height, reduced (64:45 for
    // anamorphic PAL); 1:1 for square pixels and inputs that do not say.
    int pixelAspectNum() const;
    int pixelAspectDen() const;
    // The field shown first ("top" or "bottom") of interlaced video that is
    // deinterlaced; empty for progressive video, or before the first frame.
    const std::string& deinterlacedField() const;
    // What the video's colours are and how they are brought to SDR BT.709
    // ("HDR, HLG (arib-std-b67), ...: tone-mapped to SDR BT.709 (...)");
    // empty when it is shown as coded.
    const std::string& colourMapping() const;
    // Whether the frames come at a constant rate made by ReadOptions::constantRate.
    bool resampled() const;
    // Clockwise degrees the pictures are turned to stand upright.
    int rotation() const;
    bool hasAlpha() const;
    // Frames per second the input plays at.
    double frameRate() const;
    // The frame count the container announces from the start on, 0 when it
    // does not say.
    int64_t frameCountHint() const;

    // An image sequence's missing files, counted and named ("shot_0011.png and
    // shot_0012.png"); 0 and empty for other inputs.
    int64_t missingCount() const;
    std::string missingFiles() const;
    // The file a sequence read without holdGaps stopped at; empty otherwise.
    const std::string& stoppedAt() const;

    // A video file's: what the stream choice was when it had several video
    // streams and none was asked for ("video streams 0 (160x90 h264) and 1
    // (640x360 h264); taking 1, the one FFmpeg takes"), and why its alpha
    // was lost when the stream says it has alpha and the frames came
    // without; empty otherwise.
    std::string streamChoice() const;
    std::string alphaLost() const;
    // The video stream read, as FFmpeg numbers a file's streams; -1 for a
    // still or an image sequence.
    int videoStream() const;
    // Packets that did not decode, and the times (seconds into the input) at
    // which the frame before was held in place of a lost one.
    int64_t badPackets() const;
    std::vector<double> heldAt() const;
    // Once the reading ended: where a file that broke off or ended short of
    // its announced length ended (seconds into the input), and that length
    // (0 when it announces none); negative when it ended where it should.
    double endedEarlyAt() const;
    double announcedLength() const;

    struct State;

private:
    explicit MediaReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ffglhost
