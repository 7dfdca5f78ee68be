// One video stream of an open file, decoded in presentation order: the
// stream FFmpeg's command line takes, a decoder that keeps its alpha, seeks
// that land on the frame asked for, and packets that do not decode skipped
// with the frame before held in their place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace ffglhost {

struct DecodeOptions {
    int stream = -1;  // the stream as FFmpeg numbers a file's streams; -1: the one its command line takes
    int threads = 0;  // 0: one per core
    bool strict = false;  // a packet that does not decode, or a file that breaks off, is a failure
};

class VideoDecoder {
public:
    VideoDecoder() = default;
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Picks the stream of `format` (which outlives this) and starts its
    // decoder. False with one line of reason in *error.
    bool Open(AVFormatContext* format, const DecodeOptions& options, std::string* error);

    // Makes the first frame Next gives the first one at or after `pts` (in
    // the stream's time base), as FFmpeg's accurate -ss does. False with one
    // line of reason in *error.
    bool SeekTo(int64_t pts, std::string* error);

    // The next frame into `frame` (unreferenced by the caller first): 0, or
    // AVERROR_EOF after the last, or another code after *error said what
    // failed.
    int Next(AVFrame* frame, std::string* error);

    int stream() const { return stream_; }
    AVCodecContext* codec() const { return codec_; }

    // When the file holds several video streams and none was asked for: the
    // streams and the one taken, for a note. Empty otherwise.
    const std::string& choice() const { return choice_; }
    // When the stream says it has alpha and the first frame came without it:
    // why, for a note. Empty otherwise.
    const std::string& alphaLost() const { return alphaLost_; }
    // Packets that did not decode, and the times (seconds from the stream's
    // start) at which the frame before was shown in place of a lost one.
    // Frame threads can swallow a packet's error, and a failed packet is
    // also a lost frame, held: the larger count of the two.
    int64_t badPackets() const { return std::max(errors_, lostCount_); }
    const std::vector<double>& heldAt() const { return heldAt_; }
    // After the end: where the file broke off or ended before the length it
    // announces (seconds from the stream's start), and that length (0 when
    // it announces none); negative when it ended where it should.
    double endedEarlyAt() const { return endedEarlyAt_; }
    double announcedLength() const { return announcedLength_; }

private:
    // Where a seek landed: on a frame at or before the target, after it
    // (or at the end), refused by the container, or decoding failed.
    enum class Landing { AtOrBefore, After, Refused, Failed };
    Landing TryFrom(int64_t at, bool firstByte, std::string* error);
    bool Choose(int asked, std::string* error);
    bool Start(std::string* error);
    void Restart();
    int Decode(AVFrame* frame, std::string* error);
    bool Bad(int code, std::string* error);
    void Arrived(const AVFrame& frame);
    void Ended();
    double Seconds(int64_t pts) const;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* upcoming_ = nullptr;  // decoded, not yet given: held frames before it go first
    AVFrame* previous_ = nullptr;  // the last frame decoded, shown again for one that is lost
    DecodeOptions options_;
    int stream_ = -1;
    int64_t first_ = 0;  // the stream's first time
    int64_t step_ = 0;  // a frame's length at the stream's rate, for frames that do not say
    int64_t target_ = INT64_MIN;  // frames before it are dropped
    bool hasUpcoming_ = false, hasPrevious_ = false;
    int64_t previousPts_ = INT64_MIN;
    bool draining_ = false, ended_ = false;
    bool awaitKeyframe_ = false;  // after a seek, decoding starts at a keyframe
    bool firstFrame_ = true;
    bool damaged_ = false;  // an error, a frame concealed or a packet the container found corrupt
    int64_t errors_ = 0, lostCount_ = 0;
    bool brokeOff_ = false;
    std::vector<double> heldAt_;
    std::string choice_, alphaLost_;
    double endedEarlyAt_ = -1.0, announcedLength_ = 0.0;
};

}  // namespace ffglhost
