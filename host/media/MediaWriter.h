// Rendered frames to a video or image file through FFmpeg's libraries, the
// format chosen by the file's extension. The file appears under its name only
// once it is complete: it is written beside it as NAME.partial (PartialFile.h)
// and renamed by Finish, and removed when the writer is dropped unfinished.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AVFilterContext;
struct AVFilterGraph;

namespace ffglhost {

enum class OutputKind { Folder, Mp4, Mov, Gif, Png };

// By extension, any case; anything else is a folder of PNG frames.
OutputKind OutputKindOf(const std::string& path);
// How many frames a kind holds at most (a PNG is one still).
int MaxFramesOf(OutputKind kind);
// The extensions that name a file kind, lower case with their dots.
std::vector<std::string> OutputExtensions();

// What a file's video is encoded as. Default lets the extension choose: H.264
// in .mp4, ProRes 4444 in .mov, GIF and PNG in their own files. HAP is what
// VJ hosts play from the GPU: DXT textures the graphics card decodes.
// ProRes 422 HQ and DNxHR HQ are the opaque masters editors and hosts take.
enum class VideoCodec { Default, H264, ProRes4444, ProRes422HQ, DnxhrHq, Hap, HapAlpha, HapQ, Gif, Png };

// The names a user picks from: "h264", "prores_4444", "prores_422hq",
// "dnxhr_hq", "hap", "hap_alpha", "hap_q".
const std::vector<std::string>& ChoosableCodecNames();
std::optional<VideoCodec> CodecNamed(const std::string& name);
const char* CodecName(VideoCodec codec);
// What the extension picks when no codec is asked for.
VideoCodec DefaultCodecOf(OutputKind kind);
bool CodecKeepsAlpha(VideoCodec codec);
// Whether --quality (a fixed quantiser) applies: the ProRes codecs.
bool CodecTakesQuality(VideoCodec codec);
// Why a file of this kind cannot hold the codec, or nothing.
std::optional<std::string> CodecProblem(OutputKind kind, VideoCodec codec);
// Why the codec cannot encode pictures of this size, or nothing.
std::optional<std::string> CodecSizeProblem(VideoCodec codec, int width, int height);

struct WriterSettings {
    VideoCodec codec = VideoCodec::Default;
    std::optional<int> crf;      // H.264 only: libx264's constant rate factor, 0 to 51
    std::optional<int> quality;  // ProRes only: a fixed quantiser, 1 (best) to 64
    bool replace = false;        // Finish moves the file over one already at its path
    // A media file whose audio .mp4 and .mov files carry, from `audioStart`
    // seconds after its first video frame; empty for none.
    std::string audioFrom;
    double audioStart = 0.0;
    // The video stream of audioFrom the frames come from (FFmpeg's numbers),
    // whose first frame the audio is timed from; -1: the one FFmpeg's own
    // choice of stream would give.
    int audioOriginStream = -1;
    // Threads for encoding and converting: 0 for one per core.
    int threads = 0;
};

// Whether FFmpeg finds an audio stream in the file (false for anything it
// cannot open, image sequences among them).
bool HasAudio(const std::string& path);
// Whether files of this kind carry audio.
bool CarriesAudio(OutputKind kind);

// Fills `graph` with a chain of FFmpeg filters: `sourceName` ("buffer" or
// "abuffer") made with `arguments`, the filter text `chain`, `sinkName`
// ("buffersink" or "abuffersink"), and configures it. `sinkOptions`, when
// given, sets the sink's options before the chain is linked. FFmpeg's result
// code.
int BuildFilterChain(AVFilterGraph* graph, const char* sourceName, const std::string& arguments, const char* sinkName,
                     const std::string& chain, AVFilterContext** source, AVFilterContext** sink,
                     int (*sinkOptions)(AVFilterContext* sink, const void* context) = nullptr,
                     const void* context = nullptr);

class MediaWriter {
public:
    // Null with one line of reason in *error (no encoder, cannot open the
    // file, the size or pixel format not taken).
    static std::unique_ptr<MediaWriter> Open(const std::string& path, int width, int height, double fps,
                                             std::string* error);
    static std::unique_ptr<MediaWriter> Open(const std::string& path, int width, int height, double fps,
                                             const WriterSettings& settings, std::string* error);

    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // width * height premultiplied RGBA8, row 0 at the bottom, shown at `time`
    // seconds. Formats without alpha get the picture over black. `opaque`
    // (MediaFrame::opaque) spares looking at every alpha.
    bool Write(const uint8_t* rgba, double time, std::string* error) { return Write(rgba, false, time, error); }
    bool Write(const uint8_t* rgba, bool opaque, double time, std::string* error);
    // Flushes the encoder, completes the file and moves it into place.
    bool Finish(std::string* error);

    // Why the audio asked for is not in the file (it cannot be decoded or
    // encoded), empty when it is or none was asked for.
    const std::string& audioNote() const;
    // The size written when the one asked for has a side the codec's chroma
    // cannot split (odd for H.264), empty when it is written as asked.
    const std::string& sizeNote() const;

    struct State;

private:
    explicit MediaWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ffglhost
