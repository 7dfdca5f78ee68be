// ffgl-render's command line: what it accepts, and what each kind of failure
// exits with, in one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ffglrender {

constexpr int kExitOk = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitViolations = 3;

// What --version prints and the host info each instance is given.
constexpr char kToolName[] = "ffgl-render";
constexpr char kToolVersion[] = "1.1";

// Without --input: the built-in demo clip, this long and this large.
constexpr int kDemoFrames = 60;
constexpr int kDemoWidth = 640;
constexpr int kDemoHeight = 360;

// The most frames one render holds, whichever option counts them (--frames,
// --duration at the input's rate).
constexpr int kMaxFrames = 1 << 24;

struct Options {
    std::string plugin;
    std::string input;  // empty: the built-in demo clip
    std::string secondInput;  // a mixer's second layer
    bool list = false;
    bool inputOnly = false;
    bool wallClock = false;
    bool passTimes = false;
    bool perf = false;
    bool glDebug = false;  // a forward-compatible debug context, its messages in plugin calls reported
    bool quiet = false;
    bool json = false;  // --list as one JSON document
    std::string preset;      // settings read before the --set ones
    std::string savePreset;  // where the settings are saved
    std::string progress;    // key=value progress blocks: a file, or "-" for stdout
    std::vector<std::string> sets;
    std::optional<int> frames;  // absent: all of the input (60 of the demo clip)
    std::optional<int> width, height;  // absent: the input's own size
    std::string fit = "cover";  // how footage of another shape meets --size: stretch, contain or cover
    bool autorotate = true;  // footage turned upright by its display matrix
    bool deinterlace = true;  // interlaced footage deinterlaced, as players show it
    bool showColour = true;  // HDR tone-mapped to SDR and wide primaries converted to BT.709's, as players show them
    std::optional<int64_t> startNumber;  // an image sequence's first number; absent: the lowest on disk
    bool strictSequence = false;  // a missing file of a sequence ends the render instead of holding a frame
    std::optional<int> videoStream;  // the first input's video stream as FFmpeg numbers streams; absent: FFmpeg's choice
    bool strictDecode = false;  // a packet of footage that does not decode ends the render instead of holding a frame
    double start = 0.0;  // seconds into the input
    std::optional<double> duration;  // seconds to render; absent: to the end
    double fps = 30.0;
    bool fpsGiven = false;  // --fps on the command line: footage is brought to that constant rate
    std::string out;  // a folder, or a file whose extension picks the format
    std::string codec;           // empty: the extension picks
    std::optional<int> crf;      // H.264
    std::optional<int> quality;  // ProRes 4444
    bool noAudio = false;        // else the input's audio goes into .mp4 and .mov files
    std::string contactSheet;
    bool overwrite = false;  // -y: replace existing outputs; -n (the default) refuses them
    int sheetCols = 4;
    int sheetFrames = 12;
    int sheetWidth = 960;
    int threads = 0;  // for decoding, converting and encoding; 0: one per core
};

// The options, or the exit code after printing help, the version or one line
// saying what is wrong.
struct Parsed {
    std::optional<Options> options;
    int exitCode = kExitOk;
};
Parsed ParseArguments(int argc, const char* const* argv);

}  // namespace ffglrender
