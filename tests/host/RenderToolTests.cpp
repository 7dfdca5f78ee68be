// ffgl-render as a user runs it: argument errors and their exit codes, footage
// made here with FFmpeg's libraries going through a pass-through plugin and
// back, broken inputs, and the progress line.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <zlib.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ToolRun.h"
#include "host/media/MediaReader.h"
#include "host/media/MediaWriter.h"
#include "host/media/Png.h"

namespace fs = std::filesystem;

namespace {

// kEffect is the plugin whose parameter table the argument, list and preset tests spell out, so a
// change to its names, ranges or option labels breaks them. kPassThrough hands its input on, which
// lets a test hold the pixels that come out against those that went in. kProbe and kFFmpeg look at
// the written files from outside the host's own reader.
const std::string kTool = FFGL_RENDER_PATH;
const std::string kEffect = VQ_PLUGIN_PATH;
const std::string kPassThrough = PASS_THROUGH_PLUGIN_PATH;
const std::string kProbe = FFPROBE_PATH;
const std::string kFFmpeg = FFMPEG_PATH;

// GoogleTest builds a new fixture object for each test, so every test starts in an empty folder of
// its own and may reuse names such as "frames" or "a.mp4" without meeting another test's files.
// Within one test the folder is shared: a second run to the same output name is refused by the
// tool unless -y is given or the output is removed first.
class RenderTool : public ::testing::Test {
protected:
    // mkdtemp replaces the six X's in place with a unique ending and creates the folder, so the
    // pattern has to be a writable array and not a pointer to a literal. If it fails, the fatal
    // assertion keeps the test body from running, while TearDown still runs with dir_ empty.
    void SetUp() override {
        char pattern[] = "/tmp/ffgl-render-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Gives the absolute spelling of a name in the test's folder. Tests build expected messages
    // from the same function, so a message has to repeat the path exactly as it was passed. The
    // name may hold subfolders or a printf pattern, as in Path("frames/frame_%04d.png").
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    ToolResult Run(const std::vector<std::string>& args) const { return RunTool(kTool, args, dir_); }

    std::string dir_;
};

// Counts newline characters, not pieces of text: "a\nb" counts 1 and an unterminated "a" counts 0.
// A check for exactly 1 therefore demands one message that is closed by its newline, with nothing
// on a second finished line.
int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// ---- arguments ---------------------------------------------------------------

TEST_F(RenderTool, ArgumentErrorsExitWithTheDocumentedCodeAndSayWhy) {
    // `says` is looked for anywhere in stderr, and an empty string is found in any text, so rows
    // with "" check the exit code alone. Code 2 stands for a command line that is wrong in itself,
    // code 1 for one that reads well but names a file that cannot be opened, as the last two rows
    // do. The duration row shows the arithmetic: 100000000 s at 30 fps is 3000000000 frames, above
    // the cap of 16777216.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    } cases[] = {
        {{"--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{}, 2, "--plugin PATH is required"},
        {{"--plugin", kEffect, "--frames", "0"}, 2, "--frames"},
        {{"--plugin", kEffect, "--frames", "ten"}, 2, "--frames"},
        // The cap of --frames holds for every count of frames.
        {{"--plugin", kEffect, "--duration", "100000000"}, 2,
         "--duration 100000000 is 3000000000 frames at 30 fps; a render holds at most 16777216 (as --frames)"},
        {{"--plugin", kEffect, "--video-stream", "-1"}, 2, "--video-stream"},
        {{"--plugin", kEffect, "--video-stream", "1"}, 2, "--video-stream picks a stream of an --input"},
        {{"--plugin", kEffect, "--frame", "3"}, 2, "did you mean --frames?"},
        {{"--plugin", kEffect, "--size", "640"}, 2, "bad --size '640'"},
        {{"--plugin", kEffect, "--size", "0x64"}, 2, "bad --size"},
        {{"--plugin", kEffect, "--fps", "-1"}, 2, "--fps"},
        {{"--plugin", kEffect, "--out", "x.png", "--frames", "3"}, 2, "holds one frame"},
        {{"--plugin", kEffect, "--contact-sheet", "x.jpg"}, 2, "wants a .png"},
        {{"--plugin", kEffect, "--out", "x.AVI"}, 2, ".avi is not written here"},
        {{"--plugin", kEffect, "--codec", "hap", "--out", "x.mp4"}, 2, "an .mp4 file holds h264 only, not hap"},
        {{"--plugin", kEffect, "--codec", "hap_q", "--out", "frames"}, 2, "takes no --codec; hap_q goes into a .mov"},
        {{"--plugin", kEffect, "--codec", "hap", "--out", "x.gif"}, 2, "a .gif file takes no --codec"},
        {{"--plugin", kEffect, "--codec", "vp9", "--out", "x.mov"}, 2, "--codec"},
        {{"--plugin", kEffect, "--crf", "20", "--out", "x.mov"}, 2, "--crf applies to h264 only"},
        {{"--plugin", kEffect, "--crf", "52", "--out", "x.mp4"}, 2, "--crf"},
        {{"--plugin", kEffect, "--quality", "5", "--codec", "hap", "--out", "x.mov"}, 2,
         "--quality applies to prores_4444 and prores_422hq only, and this output is hap"},
        {{"--plugin", kEffect, "--quality", "5", "--codec", "dnxhr_hq", "--out", "x.mov"}, 2,
         "and this output is dnxhr_hq"},
        {{"--plugin", kEffect, "--codec", "dnxhr_hq", "--out", "x.mp4"}, 2,
         "an .mp4 file holds h264 only, not dnxhr_hq"},
        {{"--plugin", kEffect, "--codec", "prores_422hq", "--out", "x.mp4"}, 2,
         "an .mp4 file holds h264 only, not prores_422hq"},
        {{"--plugin", kEffect, "--codec", "prores_422hq", "--out", "x.png"}, 2,
         "a .png file takes no --codec; prores_422hq goes into a .mov"},
        {{"--plugin", kEffect, "--codec", "dnxhr_hq", "--size", "255x120", "--out", "x.mov"}, 2,
         "DNxHR HQ takes pictures of at least 256x120, and 255x120 is smaller"},
        {{"--plugin", kEffect, "--quality", "65", "--out", "x.mov"}, 2, "--quality"},
        {{"--plugin", kEffect, "--out", "x.mp3"}, 2, "--out x.mp3: .mp3 is not written here; use a folder (frame_0000.png, ...) or a .mp4, .mov, .gif or .png file"},
        {{"--plugin", kEffect, "--out", "-"}, 2, "--out -: standard output is not written here; use a folder"},
        {{"--plugin", kEffect, "--input", "-"}, 2, "--input -: standard input is not read here; give a file"},
        {{"--input-only", "--input", "-", "--out", "x.mov"}, 2, "--input -: standard input is not read here"},
        {{"--plugin", kEffect, "-y", "-n"}, 2, "--overwrite excludes --no-overwrite"},
        {{"--plugin", kEffect, "--list", "--set", "amp=1"}, 0, ""},
        {{"--plugin", kEffect, "--list", "--set", "render scale=50%"}, 0, ""},
        {{"--plugin", kEffect, "--list", "--set", "Material=sparks"}, 0, ""},
        {{"--plugin", kEffect, "--list", "--set", "Material=2"}, 0, ""},
        // The labels as a host's menu and the VJ readme show them: spaces, and
        // the closing note of "Alpha (ZozAvuda)" left off.
        {{"--plugin", kEffect, "--list", "--set", "Mask Source=Alpha"}, 0, ""},
        {{"--plugin", kEffect, "--list", "--set", "Mask Source=Alpha (ZozAvuda)"}, 0, ""},
        {{"--plugin", kEffect, "--list", "--set", "Material=Sand Dust"}, 0, ""},
        {{"--plugin", kEffect, "--set", "Material=Spraks"}, 2, "not an option of Material; did you mean 'Sparks'?"},
        {{"--plugin", kEffect, "--set", "Scope=Persn"}, 2, "did you mean 'Person'?"},
        {{"--plugin", kEffect, "--set", "ampp=1"}, 2, "unknown parameter 'ampp'; did you mean 'Amp'?"},
        {{"--plugin", kEffect, "--set", "Nothing=1"}, 2, "unknown parameter 'Nothing' (--list"},
        {{"--plugin", kEffect, "--set", "Amp"}, 2, "--set wants NAME=VALUE"},
        {{"--plugin", kEffect, "--set", "=1"}, 2, "--set wants NAME=VALUE"},
        {{"--plugin", kEffect, "--set", "Amp=2"}, 2, "Amp=2 is outside its range [0, 1]"},
        {{"--plugin", kEffect, "--set", "Amp=loud"}, 2, "'loud' is not a number"},
        {{"--plugin", kEffect, "--set", "Material=12"}, 2, "Material has options 0 to 11"},
        {{"--plugin", kEffect, "--set", "Material=1.5"}, 2, "not an option index"},
        {{"--plugin", kEffect, "--set", "Material=Bogus"}, 2, "'Bogus' is not an option of Material"},
        {{"--plugin", kEffect, "--set", "Amp=0@1,1@0"}, 2, "keyframe times must increase"},
        {{"--plugin", kEffect, "--set", "Amp=0@0,2@1"}, 2, "outside its range"},
        {{"--plugin", kEffect, "--set", "Amp=1@soon"}, 2, "'1@soon' is not VALUE@SECONDS"},
        // Settings are judged before any GL work, so the size is never reached.
        {{"--plugin", kEffect, "--size", "20000x64", "--set", "ampp=1"}, 2, "unknown parameter"},
        {{"--plugin", kEffect, "--size", "20000x64"}, 2, "(GL_MAX_TEXTURE_SIZE)"},
        {{"--plugin", Path("missing.so")}, 1, "missing.so"},
        {{"--plugin", kEffect, "--input", Path("missing.mp4")}, 1, "cannot read"},
    };
    for (const auto& c : cases) {
        // The joined arguments go into the trace, so a failing row names its own command line. The
        // row without arguments leaves the trace empty.
        std::string command;
        for (const std::string& arg : c.args)
            command += " " + arg;
        SCOPED_TRACE(command);
        const ToolResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // A refusal has to be a single line, so usage text or a second complaint after the reason
        // fails here. Rows that exit with 0 are left free in what they print to stderr.
        if (c.exitCode != 0) {
            EXPECT_EQ(Lines(result.err), 1) << result.err;
        }
    }
}

// A VJ reads the rendering options first; the switches for testing and
// timing a plugin come after them, under a heading of their own.
TEST_F(RenderTool, HelpPutsDeveloperSwitchesUnderTheirOwnHeadingAndMarksThePluginRequired) {
    const ToolResult help = Run({"--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::string& text = help.out;
    // Both markers begin with a newline, so they match at the start of a line and not where the
    // words turn up inside an option's description. The three regions of the text, options,
    // developer switches and footer, are then told apart by comparing offsets.
    const size_t heading = text.find("\nFor developers");
    const size_t footer = text.find("\nInputs (--input):");
    ASSERT_NE(heading, std::string::npos) << text;
    ASSERT_LT(heading, footer) << text;
    // A phrase that is missing gives npos, the largest size_t. Among the developer switches npos
    // passes the "after the heading" check but fails the "before the footer" one, and among the
    // user options it fails "before the heading", so a dropped option fails the test as surely as
    // a misplaced one.
    const auto at = [&](const std::string& what) { return text.find(what); };
    for (const char* developer : {"  --wall-clock ", "  --pass-times ", "  --perf ", "FX_DEMO_CLOCK"}) {
        EXPECT_GT(at(developer), heading) << developer;
        EXPECT_LT(at(developer), footer) << developer;
    }
    for (const char* vj : {"  --plugin ", "  --input ", "  --out ", "  --codec ", "  --no-audio ", "  --input-only "})
        EXPECT_LT(at(vj), heading) << vj;
    // Cuts out the one row of --plugin, from its two leading spaces to the end of the line, so
    // that the word "required" has to stand in that row and not somewhere else in the help.
    const std::string plugin = text.substr(at("  --plugin "), text.find('\n', at("  --plugin ")) - at("  --plugin "));
    EXPECT_NE(plugin.find("required"), std::string::npos) << plugin;
}

// The text listing is cut up by the names around it: one row for Material up to its newline, then
// the whole stretch up to Edge_Smooth, the parameter that follows it. Moving or renaming either
// parameter in the plugin therefore means changing this test as well.
TEST_F(RenderTool, ListShowsOptionLabelsWithTheirIndexRange) {
    const ToolResult result = Run({"--plugin", kEffect, "--list"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string& out = result.out;
    EXPECT_NE(out.find("  version 1.0\n"), std::string::npos) << "an empty description prints nothing:\n" << out;
    const size_t material = out.find(" Material ");
    ASSERT_NE(material, std::string::npos) << out;
    // The row shows an option's index range in place of the numeric range that other parameters
    // get, so "[0, 1]" must be absent from it. The search for the newline starts at the name,
    // which keeps earlier rows out.
    const std::string row = out.substr(material, out.find('\n', material) - material);
    EXPECT_NE(row.find("options 0-11"), std::string::npos) << row;
    EXPECT_EQ(row.find("[0, 1]"), std::string::npos) << row;
    const size_t next = out.find(" Edge_Smooth ", material);
    const std::string labels = out.substr(material, next - material);
    for (const char* label : {"\"None\"", "\"Leaf Paper\"", "11: \"Digital\""})
        EXPECT_NE(labels.find(label), std::string::npos) << label << " in\n" << labels;
    // One newline ends Material's own row and one ends each of the twelve option rows, 0 to 11,
    // which makes 13. The beginning of the Edge_Smooth row is part of the cut but adds no newline.
    EXPECT_EQ(Lines(labels), 13);
}

// ---- footage through a pass-through plugin ------------------------------------

constexpr int kWidth = 64;
// Both sides of the 64 x 48 test picture divide by four, so 4:2:0 chroma and HAP's 4 x 4 blocks
// take it whole and no codec in these tests has to drop a column or row. The 4:3 shape also
// matters: the fit test works out its crop and its bars from it.
constexpr int kHeight = 48;

// Smooth gradients that move with the frame number, so 4:2:0 chroma and
// lossy codecs stay close; alpha, when asked for, runs across the picture.
std::vector<uint8_t> TestFrame(int index, bool alpha) {
    // One picture is 64 * 48 * 4 = 12288 bytes, RGBA without padding between rows, the layout that
    // MediaWriter is given here and that MediaFrame::rgba is compared with.
    std::vector<uint8_t> rgba(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(y * kWidth + x) * 4];
            // Alpha runs from 60 in the first column to 60 + 63 * 195 / 63 = 255 in the last, so a
            // picture made with alpha holds partly transparent pixels and some opaque ones, but
            // none that is fully transparent and would lose its colour when multiplied by alpha.
            const int a = alpha ? 60 + x * 195 / (kWidth - 1) : 255;
            // The three channels change along different axes: red across, green up the rows, blue
            // with the frame number. Red wraps past 255 from index 4 on, where the last column
            // would reach 189 + 80 = 269 and becomes 13. Blue stays at zero or above up to index
            // 20, and the tests here go no higher than 19.
            const int straight[3] = {(x * 3 + index * 20) % 256, 40 + y * 3, 200 - index * 10};
            // Colours are stored multiplied by alpha, and the added 127 rounds to the nearest
            // value: 200 at alpha 60 becomes (12000 + 127) / 255 = 47. At alpha 255 each value
            // comes out unchanged, so opaque frames hold the plain gradient.
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<uint8_t>((straight[c] * a + 127) / 255);
            p[3] = static_cast<uint8_t>(a);
        }
    return rgba;
}

// Test frames first .. first + frames - 1, written with FFmpeg's encoders.
void WriteClip(const std::string& path, int frames, double fps, bool alpha, int first = 0) {
    // The assertions in this helper end the helper, not the test that called it. After a failed
    // write the caller goes on with a missing or unfinished file and reports further failures, of
    // which the first is the one to read.
    std::string error;
    auto writer = ffglhost::MediaWriter::Open(path, kWidth, kHeight, fps, &error);
    ASSERT_TRUE(writer) << error;
    // The picture counts from `first` while the timestamps count from zero. WriteClip(path, 1,
    // 30.0, true, 3) thus writes a single frame at time 0 that shows TestFrame(3), which is how
    // the numbered stills of a sequence are made to differ.
    for (int i = 0; i < frames; ++i)
        ASSERT_TRUE(writer->Write(TestFrame(first + i, alpha).data(), i / fps, &error)) << error;
    ASSERT_TRUE(writer->Finish(&error)) << error;
}

// Pads to four digits, so SequenceName(7) is "shot_0007.png" and the files fit the pattern
// shot_%04d.png that the tests pass to --input. Callers also rely on the prefix being five
// characters long when they cut it off with substr(5).
std::string SequenceName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "shot_%04d.png", number);
    return name;
}

// Looks at each fourth byte from index 3, the alpha of each pixel, and stops at the first that is
// not 255. A picture without any bytes counts as opaque.
bool AllOpaque(const std::vector<uint8_t>& rgba) {
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return false;
    return true;
}

// Reads every frame into memory with the host's own reader. `fps` is handed to Open, and the tests
// set it for numbered pictures, which carry no times of their own. When the file cannot be opened
// the result is empty and the test is already marked as failed.
std::vector<ffglhost::MediaFrame> Decode(const std::string& path, double fps = 30.0) {
    std::string error;
    std::vector<ffglhost::MediaFrame> frames;
    auto reader = ffglhost::MediaReader::Open(path, fps, &error);
    EXPECT_TRUE(reader) << error;
    ffglhost::MediaFrame frame;
    // Next returns false at the end of the file as well as on a failure, so the error text checked
    // after the loop is what tells the two apart. The frame is copied into the list because the
    // same object is filled again on the next round.
    while (reader && reader->Next(frame, &error))
        frames.push_back(frame);
    EXPECT_EQ(error, "");
    return frames;
}

// `max` is the largest difference found in any single byte and `mean` the average over all bytes,
// alpha included. Where alpha matches exactly it dilutes the mean: an error of 4 in red, green and
// blue alone gives a mean of 3.
struct Difference {
    int max = 0;
    double mean = 0.0;
};

// Pictures of different size in bytes give 256 for both figures, one more than two bytes can
// differ, so any tolerance used in these tests rejects them. Shape is not looked at: 2 x 8 and 4 x
// 4 pictures have the same number of bytes, which is why callers check width and height on their
// own where these matter.
Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    if (a.size() != b.size())
        return {256, 256.0};
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int delta = std::abs(a[i] - b[i]);
        d.max = std::max(d.max, delta);
        sum += delta;
    }
    d.mean = sum / static_cast<double>(a.size());
    return d;
}

// What FFmpeg's own prober reads in a file's first stream of a kind ("v" or
// "a"): codec, size, pixel aspect, frames counted by decoding, pixel or sample
// format.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& kind,
                                         const std::string& scratch) {
    // With noprint_wrappers ffprobe writes bare key=value lines, which become the map.
    // -count_frames makes it decode the stream, so nb_read_frames is the number of frames that can
    // really be read and not a number taken from the header.
    const ToolResult result =
        RunTool(kProbe,
                {"-v", "error", "-count_frames", "-select_streams", kind + ":0", "-show_entries",
                 "stream=codec_name,codec_tag_string,profile,width,height,pix_fmt,sample_aspect_ratio,"
                 "nb_read_frames,sample_rate,channels,duration",
                 "-of", "default=noprint_wrappers=1", path},
                scratch);
    EXPECT_EQ(result.exitCode, 0) << kProbe << " " << path << ": " << result.err;
    std::map<std::string, std::string> fields;
    std::istringstream lines(result.out);
    // Each line is cut at its first '='. A file without a stream of the asked kind leaves the map
    // empty, and operator[] then gives "" for any key, which the audio tests use to say that an
    // output has no sound.
    for (std::string line; std::getline(lines, line);)
        if (const size_t equals = line.find('='); equals != std::string::npos)
            fields[line.substr(0, equals)] = line.substr(equals + 1);
    return fields;
}

// Each row sends footage through the plugin to one kind of output, then decodes both ends and
// compares them frame by frame. PNG outputs have to match to the byte, while the tolerances of the
// video codecs and of GIF leave room for their losses.
TEST_F(RenderTool, FootageRoundTripsThroughAPassThroughPlugin) {
    WriteClip(Path("alpha.mov"), 8, 24.0, true);
    WriteClip(Path("opaque.mp4"), 8, 25.0, false);
    // File numbers start at 1 while the pictures start at TestFrame(0), so shot_0001.png to
    // shot_0005.png show frames 0 to 4.
    for (int i = 0; i < 5; ++i)
        WriteClip(Path(SequenceName(i + 1)), 1, 30.0, true, i);
    WriteClip(Path("still.png"), 1, 30.0, true);

    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> extra;
        std::string out;       // a folder when it has no extension
        int frames;
        double fps;            // of the output's timestamps; 0 for a folder
        bool alpha;
        double meanTolerance;
        int maxTolerance;
    } cases[] = {
        {"clip with alpha to ProRes 4444", Path("alpha.mov"), {}, Path("out.mov"), 8, 24.0, true, 1.0, 4},
        {"clip without alpha to H.264", Path("opaque.mp4"), {}, Path("out.mp4"), 8, 25.0, false, 1.5, 24},
        {"image sequence to PNG frames", Path("shot_%04d.png"), {"--fps", "12"}, Path("frames"), 5, 0.0, true, 0, 0},
        {"image sequence to ProRes", Path("shot_%04d.png"), {"--fps", "12"}, Path("seq.mov"), 5, 12.0, true, 1.0, 4},
        {"still to a PNG still", Path("still.png"), {}, Path("still-out.png"), 1, 0.0, true, 0, 0},
        // 256 colours a frame, dithered: close on average, not pixel for pixel.
        {"clip to a GIF loop", Path("opaque.mp4"), {}, Path("loop.gif"), 8, 0.0, false, 3.0, 32},
        {"still held for 3 frames", Path("still.png"), {"--frames", "3"}, Path("held.mov"), 3, 30.0, true, 1.0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", c.input, "--out", c.out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "") << "a run to a file prints no progress and no noise";
        EXPECT_FALSE(fs::exists(c.out + ".partial"));

        // The input has to be decoded at the rate the tool was given for it. Just the rows whose
        // first extra argument is --fps use 12; the row that starts with --frames falls through to
        // 30, the reader's default here.
        const double inputFps = c.extra.empty() || c.extra[0] != "--fps" ? 30.0 : 12.0;
        const std::vector<ffglhost::MediaFrame> in = Decode(c.input, inputFps);
        // An output name without an extension stands for a folder of frames, numbered from
        // frame_0000.png on. Decoding it through the pattern lets the rest of the loop treat
        // folders and files alike.
        const bool folder = fs::path(c.out).extension().empty();
        const std::vector<ffglhost::MediaFrame> out = Decode(folder ? c.out + "/frame_%04d.png" : c.out);
        ASSERT_EQ(static_cast<int>(out.size()), c.frames);
        EXPECT_EQ(Probe(folder ? c.out + "/frame_0000.png" : c.out, "v", dir_)["sample_aspect_ratio"], "1:1")
            << "square pixels, written down";
        for (size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            // A held still gives more output frames than input frames. The index stops at the last
            // input frame, so with one picture in and three out, all three are compared with
            // picture 0.
            const ffglhost::MediaFrame& source = in[std::min(i, in.size() - 1)];
            ASSERT_EQ(out[i].width, kWidth);
            ASSERT_EQ(out[i].height, kHeight);
            const Difference d = Compare(out[i].rgba, source.rgba);
            EXPECT_LE(d.mean, c.meanTolerance);
            EXPECT_LE(d.max, c.maxTolerance);
            // Rows with fps 0 leave the times unchecked: PNG files carry none, and those decoded
            // here would just show the rate that Decode was given. For the rest, frame i has to
            // start at i / fps; frame 3 of the 24 fps clip stands at 0.125 s.
            if (c.fps > 0.0) {
                EXPECT_NEAR(out[i].time, i / c.fps, 1e-3);
            }
            EXPECT_EQ(AllOpaque(out[i].rgba), !c.alpha);
            // This looks at the input side: the reader's own flag has to agree with how the
            // footage was made. The writer may skip work on the strength of that flag, so a wrong
            // "opaque" would change the pixels that are written.
            EXPECT_EQ(source.opaque, !c.alpha) << "the reader says a source without alpha is opaque";
        }
    }
}

// Looks for the two spellings that the table below needs: "rgba" and "yuva444p12le" count as
// alpha, "rgb0" and "yuv420p" do not. Formats with alpha in another order, such as bgra or argb,
// would be answered with no, so a new row with one of them needs this function extended.
bool PixelFormatHasAlpha(const std::string& format) {
    return format.find("rgba") != std::string::npos || format.find("yuva") != std::string::npos;
}

TEST_F(RenderTool, CodecsForVjHostsAreWhatFFprobeReads) {
    // Opaque pictures reach HAP's encoder where they are, without a copy.
    WriteClip(Path("alpha.mov"), 6, 25.0, true);
    WriteClip(Path("opaque.mov"), 6, 25.0, false);
    // DNxHR's smallest picture, in smooth gradients that 4:2:2 chroma keeps.
    const ToolResult made = RunTool(kFFmpeg, {"-v", "error", "-f", "lavfi", "-i", "gradients=s=256x120:r=25:d=0.24",
                                              "-c:v", "png", Path("wide.mov")}, dir_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Each row names a codec choice and what ffprobe has to find in the file: codec,
    // four-character tag, profile and pixel format, since players pick their decoder by these. The
    // DNxHR row takes wide.mov because the 64 x 48 clips are below the 256 x 120 that the codec
    // asks for. Rows without --codec pin the defaults, ProRes 4444 for .mov and H.264 for .mp4.
    const struct {
        const char* input;
        std::vector<std::string> extra;
        const char* out;
        const char* codec;
        const char* tag;
        const char* profile;
        const char* pixels;  // as FFmpeg's decoder gives them
        bool alpha;
        double meanTolerance;  // DXT textures are lossy on every channel
    } cases[] = {
        {"alpha.mov", {"--codec", "hap"}, "hap.mov", "hap", "Hap1", "unknown", "rgb0", false, 3.0},
        {"opaque.mov", {"--codec", "hap"}, "hap-opaque.mov", "hap", "Hap1", "unknown", "rgb0", false, 3.0},
        {"alpha.mov", {"--codec", "hap_alpha"}, "hap-alpha.mov", "hap", "Hap5", "unknown", "rgba", true, 3.0},
        {"alpha.mov", {"--codec", "hap_q"}, "hap-q.mov", "hap", "HapY", "unknown", "rgb0", false, 2.0},
        {"opaque.mov", {"--codec", "hap_q"}, "hap-q-opaque.mov", "hap", "HapY", "unknown", "rgb0", false, 2.0},
        {"alpha.mov", {}, "default.mov", "prores", "ap4h", "4444", "yuva444p12le", true, 1.0},
        {"alpha.mov", {"--codec", "prores_4444", "--quality", "1"}, "fine.mov", "prores", "ap4h", "4444",
         "yuva444p12le", true, 1.0},
        {"alpha.mov", {"--quality", "48"}, "coarse.mov", "prores", "ap4h", "4444", "yuva444p12le", true, 4.0},
        {"alpha.mov", {"--codec", "prores_422hq"}, "hq.mov", "prores", "apch", "HQ", "yuv422p10le", false, 1.5},
        {"alpha.mov", {"--codec", "prores_422hq", "--quality", "48"}, "hq-coarse.mov", "prores", "apch", "HQ",
         "yuv422p10le", false, 4.0},
        {"wide.mov", {"--codec", "prores_422hq"}, "hq-wide.mov", "prores", "apch", "HQ", "yuv422p10le", false, 1.0},
        {"wide.mov", {"--codec", "dnxhr_hq"}, "dnxhr.mov", "dnxhd", "AVdh", "DNXHR HQ", "yuv422p", false, 1.0},
        {"alpha.mov", {"--codec", "h264"}, "h264.mov", "h264", "avc1", "High", "yuv420p", false, 2.5},
        {"alpha.mov", {}, "default.mp4", "h264", "avc1", "High", "yuv420p", false, 2.5},
        {"alpha.mov", {"--crf", "40"}, "small.mp4", "h264", "avc1", "High", "yuv420p", false, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::vector<ffglhost::MediaFrame> source = Decode(Path(c.input));
        ASSERT_FALSE(source.empty());
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", Path(c.input), "--out", Path(c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::map<std::string, std::string> probe = Probe(Path(c.out), "v", dir_);
        EXPECT_EQ(probe["codec_name"], c.codec);
        EXPECT_EQ(probe["codec_tag_string"], c.tag);
        EXPECT_EQ(probe["profile"], c.profile);
        EXPECT_EQ(probe["pix_fmt"], c.pixels);
        EXPECT_EQ(probe["width"], std::to_string(source[0].width));
        EXPECT_EQ(probe["height"], std::to_string(source[0].height));
        EXPECT_EQ(probe["sample_aspect_ratio"], "1:1") << "square pixels, written down";
        // All three sources have six frames: the two clips are written with six, and the gradients
        // last 0.24 s at 25 fps, which is 6. A dropped or doubled frame shows here before any
        // picture is compared.
        EXPECT_EQ(probe["nb_read_frames"], "6");
        EXPECT_EQ(PixelFormatHasAlpha(probe["pix_fmt"]), c.alpha) << probe["pix_fmt"];

        // The picture itself: with alpha where promised, over black where not.
        const std::vector<ffglhost::MediaFrame> out = Decode(Path(c.out));
        ASSERT_EQ(out.size(), source.size());
        for (size_t i = 0; i < out.size(); ++i) {
            // The stored colours are already multiplied by alpha, so laying the picture over black
            // needs no arithmetic: setting alpha to 255 is enough. A red of 200 at alpha 60 is
            // stored as 47, and 47 is also what an opaque file has to show.
            std::vector<uint8_t> expected = source[i].rgba;
            if (!c.alpha)
                for (size_t a = 3; a < expected.size(); a += 4)
                    expected[a] = 255;
            EXPECT_LE(Compare(out[i].rgba, expected).mean, c.meanTolerance) << "frame " << i;
        }
    }
    // The quality settings reach the encoder.
    EXPECT_LT(fs::file_size(Path("small.mp4")), fs::file_size(Path("default.mp4")));
    // A lower --quality number means a finer picture and a larger file, so the run with 1 has to
    // outweigh the one with 48. --crf works in the same direction. These checks use files that the
    // loop above leaves behind and have to stay after it.
    EXPECT_GT(fs::file_size(Path("fine.mov")), fs::file_size(Path("coarse.mov")));
    EXPECT_GT(fs::file_size(Path("hq.mov")), fs::file_size(Path("hq-coarse.mov")));
}

// Told that a picture is opaque, the writer skips straightening its alpha;
// the file holds what it would hold had it looked.
TEST_F(RenderTool, APictureSaidToBeOpaqueIsWrittenAsOneLookedAt) {
    // Both codecs here keep alpha, so the writer would otherwise have to examine each picture's
    // alpha. The frames are opaque in both runs, which makes the claim true; what differs is
    // whether it is passed to Write.
    for (const char* codec : {"prores_4444", "hap_alpha"}) {
        SCOPED_TRACE(codec);
        ffglhost::WriterSettings settings;
        settings.codec = *ffglhost::CodecNamed(codec);
        // Indexed by the bool `said`: element 0 holds the frames of the file whose writer was told
        // nothing, element 1 those of the file whose writer was told that they are opaque. The two
        // are compared for equality, not closeness, since the same encoder with the same input has
        // to give the same pictures.
        std::vector<ffglhost::MediaFrame> decoded[2];
        for (const bool said : {false, true}) {
            const std::string path = Path(std::string(codec) + (said ? "-said.mov" : "-looked.mov"));
            std::string error;
            auto writer = ffglhost::MediaWriter::Open(path, kWidth, kHeight, 25.0, settings, &error);
            ASSERT_TRUE(writer) << error;
            for (int i = 0; i < 3; ++i)
                ASSERT_TRUE(writer->Write(TestFrame(i, false).data(), said, i / 25.0, &error)) << error;
            ASSERT_TRUE(writer->Finish(&error)) << error;
            decoded[said] = Decode(path);
        }
        ASSERT_EQ(decoded[0].size(), 3u);
        ASSERT_EQ(decoded[1].size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(decoded[0][i].rgba, decoded[1][i].rgba) << "frame " << i;
    }
}

// Chroma shared by pixel pairs cannot take an odd side: the size written is
// named, with the sizes that choose. Codecs that take any size say nothing.
TEST_F(RenderTool, ASizeTheCodecCannotTakeIsNamedWithTheSizeWritten) {
    // The size asked for, the size that has to be in the file, and the note that explains the
    // difference. 4:2:0 halves chroma both ways, so 65x49 becomes 64x48; 4:2:2 halves it across
    // only, so the odd height stays and 65x49 becomes 64x49. ProRes 4444, the default of .mov, and
    // GIF take 65x49 as it is.
    const struct {
        std::vector<std::string> args;
        const char* out;
        const char* written;
        const char* note;  // empty: none
    } cases[] = {
        {{"--size", "65x49"}, "a.mp4", "64x48",
         "H.264 shares colour between pixel pairs (4:2:0), so both sides must be even: 65x49 is written as 64x48, "
         "its last column and bottom row dropped (--size 64x48 or 66x50 chooses)"},
        {{"--size", "64x49", "--codec", "h264"}, "b.mov", "64x48", "64x49 is written as 64x48, its bottom row dropped"},
        {{"--size", "65x49", "--codec", "prores_422hq"}, "c.mov", "64x49",
         "ProRes 422 HQ shares colour between pixel pairs (4:2:2), so its width must be even: 65x49 is written as "
         "64x49, its last column dropped (--size 64x49 or 66x49 chooses)"},
        {{"--size", "257x121", "--codec", "dnxhr_hq"}, "d.mov", "256x121", "257x121 is written as 256x121"},
        {{"--size", "65x49"}, "e.mov", "65x49", ""},
        {{"--size", "65x49"}, "f.gif", "65x49", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"--input-only", "--frames", "2", "--out", Path(c.out)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // A row with a note demands one line on stderr that starts with the tool's name and "note:
        // ", since rfind with position 0 matches at the beginning or not at all. A row without one
        // demands silence, so a needless note fails too.
        if (*c.note) {
            EXPECT_EQ(result.err.rfind("ffgl-render: note: ", 0), 0u) << result.err;
            EXPECT_NE(result.err.find(c.note), std::string::npos) << result.err;
            EXPECT_EQ(Lines(result.err), 1) << result.err;
        } else {
            EXPECT_EQ(result.err, "");
        }
        // The size is read from the written file, so the note and the picture cannot drift apart:
        // a message that promises 64x48 over a file of another size fails here.
        std::map<std::string, std::string> probe = Probe(Path(c.out), "v", dir_);
        EXPECT_EQ(probe["width"] + "x" + probe["height"], c.written);
    }
}

TEST_F(RenderTool, HapRefusesSidesThatAreNotMultiplesOfFour) {
    // Sixty-six lies between 64 and 68 and fifty between 48 and 52, the nearest multiples of four,
    // and the message has to offer both pairs. The size comes from the command line here, so the
    // refusal is a usage error with code 2.
    const ToolResult usage = Run({"--plugin", kPassThrough, "--codec", "hap", "--size", "66x50", "--out",
                                  Path("a.mov")});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_NE(usage.err.find("66x50 is not; use --size 64x48 or 68x52"), std::string::npos) << usage.err;

    const ToolResult odd = Run({"--plugin", kPassThrough, "--codec", "hap_q", "--size", "30x30", "--frames", "2",
                                "--out", Path("b.mov")});
    EXPECT_EQ(odd.exitCode, 2);
    EXPECT_NE(odd.err.find("HAP Q stores 4x4 pixel blocks"), std::string::npos) << odd.err;

    // The input's own size is known only once it is open: refused before the first frame.
    std::string error;
    // The odd-sized picture is made with the writer itself, since PNG takes any size. Because no
    // --size is passed, the bad size comes from a file and not from the arguments, and the same
    // message comes with code 1.
    auto still = ffglhost::MediaWriter::Open(Path("odd.png"), 66, 50, 30.0, &error);
    ASSERT_TRUE(still) << error;
    ASSERT_TRUE(still->Write(std::vector<uint8_t>(66 * 50 * 4, 255).data(), 0.0, &error)) << error;
    ASSERT_TRUE(still->Finish(&error)) << error;
    const ToolResult input = Run({"--plugin", kPassThrough, "--input", Path("odd.png"), "--codec", "hap_alpha",
                                  "--out", Path("c.mov")});
    EXPECT_EQ(input.exitCode, 1);
    EXPECT_NE(input.err.find("66x50 is not; use --size 64x48 or 68x52"), std::string::npos) << input.err;
    EXPECT_EQ(Lines(input.err), 1) << input.err;
    // None of the three refusals may leave anything behind. The partial name is checked for the
    // last run as well, because that one gets as far as opening its input.
    for (const char* out : {"a.mov", "b.mov", "c.mov", "c.mov.partial"})
        EXPECT_FALSE(fs::exists(Path(out))) << out;
}

// ---- audio -----------------------------------------------------------------------

// The MD5 of each audio packet, as FFmpeg's framemd5 muxer lists them.
std::vector<std::string> AudioPacketHashes(const std::string& path, const std::string& scratch) {
    // -c copy passes the packets on without decoding them, so each hash covers the stored bytes.
    // Equal hashes on both sides mean that the audio was copied; an encoder run over the same
    // sound gives other bytes.
    const ToolResult result =
        RunTool(kFFmpeg, {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "framemd5", "-"}, scratch);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> hashes;
    std::istringstream lines(result.out);
    // Header lines of framemd5 begin with '#', and the hash is the last field of a line. Whatever
    // stands between the comma and the hash is kept, which does no harm since both lists are cut
    // in the same way.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

TEST_F(RenderTool, AudioIsCarriedIntoMp4AndMovOrNamedWhereItCannotGo) {
    // One second of a 25 fps test picture under a tone, as a phone's AAC
    // clip, an editor's PCM one, web clips' Opus in MP4 and Matroska, and
    // audio under a tag no FFmpeg knows.
    const std::vector<std::string> h264{"-c:v", "libx264", "-pix_fmt", "yuv420p"};
    // Builds one source file per pair of name and audio options. The first pair spells out its
    // type so that the compiler can deduce the type of the whole braced list, which is why the
    // other entries can do without it.
    for (const auto& [name, codecs] :
         {std::pair<std::string, std::vector<std::string>>{"aac.mp4", {"-c:a", "aac"}},
          {"pcm.mov", {"-c:a", "pcm_s16le", "-ac", "2"}},
          {"opus.mp4", {"-c:a", "libopus"}},
          {"opus.mkv", {"-c:a", "libopus"}},
          {"unknown.mov", {"-c:a", "pcm_s16le", "-tag:a", "zzzz", "-strict", "-2"}}}) {
        std::vector<std::string> args{"-v", "error", "-f", "lavfi", "-i", "testsrc2=s=64x48:r=25:d=1", "-f", "lavfi",
                                      "-i", "sine=frequency=440:sample_rate=48000:duration=1"};
        // The container decides the video codec: ProRes for the two .mov sources and H.264 for the
        // .mp4 and .mkv ones. The audio options come after it, just before the output name, so
        // that ffmpeg applies them to that output.
        if (name.find(".mov") == std::string::npos)
            args.insert(args.end(), h264.begin(), h264.end());
        else
            args.insert(args.end(), {"-c:v", "prores_ks"});
        args.insert(args.end(), codecs.begin(), codecs.end());
        args.push_back(Path(name));
        const ToolResult made = RunTool(kFFmpeg, args, dir_);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    // `seconds` is the length of the video written and so of the audio that may come with it:
    // --frames 10 at 25 fps is 0.4 s. `copied` says whether the packets have to be the input's
    // own. AAC is copied into both containers and PCM into .mov, while PCM going to .mp4 and Opus
    // anywhere have to come out as AAC.
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> extra;
        const char* out;
        const char* audio;  // empty: none
        int channels;
        double seconds;  // of the video, and of the audio carried
        bool copied;
    } cases[] = {
        {"AAC copied into .mp4", Path("aac.mp4"), {}, "a.mp4", "aac", 1, 1.0, true},
        {"AAC copied into HAP .mov", Path("aac.mp4"), {"--codec", "hap"}, "b.mov", "aac", 1, 1.0, true},
        {"PCM copied into .mov", Path("pcm.mov"), {}, "c.mov", "pcm_s16le", 2, 1.0, true},
        {"PCM re-encoded for .mp4", Path("pcm.mov"), {}, "d.mp4", "aac", 2, 1.0, false},
        {"cut with the video", Path("pcm.mov"), {"--frames", "10"}, "e.mp4", "aac", 2, 0.4, false},
        {"cut with the video, copied", Path("aac.mp4"), {"--frames", "10"}, "f.mp4", "aac", 1, 0.4, true},
        {"--no-audio", Path("aac.mp4"), {"--no-audio"}, "g.mp4", "", 0, 1.0, false},
        // .mov refuses Opus though its tag table lists it; .mp4 takes it, but
        // players and VJ hosts mostly do not play it from there.
        {"Opus from .mp4 into .mov as AAC", Path("opus.mp4"), {}, "h.mov", "aac", 1, 1.0, false},
        {"Opus from .mp4 into .mp4 as AAC", Path("opus.mp4"), {}, "i.mp4", "aac", 1, 1.0, false},
        // Matroska starts this video 7 ms after the audio: the first 7 ms go.
        {"Opus from .mkv into .mov as AAC", Path("opus.mkv"), {}, "j.mov", "aac", 1, 1.0, false},
        {"Opus from .mkv cut with the video", Path("opus.mkv"), {"--frames", "10"}, "k.mp4", "aac", 1, 0.4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", c.input, "--out", Path(c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // Seconds turn into frames, 1.0 * 25 = 25 and 0.4 * 25 = 10. lround takes care of products
        // that land a hair beside the whole number, as 0.4 has no exact binary form.
        EXPECT_EQ(Probe(Path(c.out), "v", dir_)["nb_read_frames"], std::to_string(std::lround(c.seconds * 25)));
        std::map<std::string, std::string> audio = Probe(Path(c.out), "a", dir_);
        EXPECT_EQ(audio["codec_name"], c.audio);
        // For --no-audio the probe finds no audio stream, so codec_name is empty and matches the
        // row's "". The checks of channels, rate and packets have nothing to look at then and are
        // skipped.
        if (!*c.audio)
            continue;
        EXPECT_EQ(audio["channels"], std::to_string(c.channels));
        EXPECT_EQ(audio["sample_rate"], "48000");
        // Cut where the video ends, to an AAC frame (1024 samples, 21 ms).
        EXPECT_NEAR(std::atof(audio["duration"].c_str()), c.seconds, 0.03) << audio["duration"];
        const std::vector<std::string> in = AudioPacketHashes(c.input, dir_);
        const std::vector<std::string> out = AudioPacketHashes(Path(c.out), dir_);
        // Five packets are enough to tell a copy from a new encoding, and the lists cannot be
        // compared whole because a cut output has fewer packets than its input: 0.4 s at 48000 Hz
        // is about 19 AAC frames, against about 47 in a second. The assertion makes sure that the
        // first five exist before std::equal reads them.
        ASSERT_GE(out.size(), 5u);
        EXPECT_EQ(std::equal(out.begin(), out.begin() + 5, in.begin()), c.copied) << "the first packets";
    }

    // Audio that cannot be carried at all: named with its codec, and the video written whole.
    for (const std::string out : {"n.mp4", "o.mov"}) {
        // The whole of stderr is compared, so the note has to be the only thing said, and the exit
        // code stays 0: lost sound is no reason to lose the picture. All 25 frames of the
        // one-second clip have to be there, and the probe has to find no audio stream.
        SCOPED_TRACE(out);
        const ToolResult result = Run({"--plugin", kPassThrough, "--input", Path("unknown.mov"), "--out", Path(out)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "ffgl-render: note: the input's zzzz audio is not carried: this FFmpeg cannot decode "
                              "it; the video is written without it\n");
        EXPECT_EQ(Probe(Path(out), "v", dir_)["nb_read_frames"], "25");
        EXPECT_EQ(Probe(Path(out), "a", dir_)["codec_name"], "");
    }

    // Outputs that have no place for sound say so in a note, each with its own reason, and the
    // render still succeeds.
    for (const auto& [out, says] : {std::pair<std::string, std::string>{"loop.gif", "a .gif holds none"},
                                    {"frames", "PNG frames hold none"}}) {
        SCOPED_TRACE(out);
        const ToolResult result =
            Run({"--plugin", kPassThrough, "--input", Path("aac.mp4"), "--frames", "3", "--out", Path(out)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "ffgl-render: note: the input's audio is not carried: " + says +
                                  " (.mp4 and .mov carry it)\n");
        // The second run writes to a new name, since the first output is still there and would be
        // refused without -y. Asking for --no-audio has to silence the note, as nothing is lost
        // that the user wanted.
        const ToolResult quiet = Run({"--plugin", kPassThrough, "--input", Path("aac.mp4"), "--frames", "3",
                                      "--no-audio", "--out", Path("again-" + out)});
        EXPECT_EQ(quiet.err, "") << "--no-audio asks for none";
    }
    // A .png is a picture: nobody looks there for sound.
    const ToolResult still = Run({"--plugin", kPassThrough, "--input", Path("aac.mp4"), "--out", Path("still.png")});
    EXPECT_EQ(still.exitCode, 0) << still.err;
    EXPECT_EQ(still.err, "");
}

// Level paints the pass-through plugin's output grey: each frame shows the
// value the host sent at that frame's time.
TEST_F(RenderTool, KeyframedParameterFollowsHostTime) {
    // Twelve frames at 10 fps cover 0 to 1.1 s, so the render runs past the last keyframe at 0.8 s
    // and shows what happens after it. The name is given as "level" in lower case, so the match
    // with the plugin's parameter has to ignore case.
    const ToolResult result = Run({"--plugin", kPassThrough, "--fps", "10", "--frames", "12", "--size", "8x8",
                                   "--set", "level=0.2@0,1@0.8", "--out", Path("frames")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<ffglhost::MediaFrame> frames = Decode(Path("frames/frame_%04d.png"));
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i) {
        const double time = i / 10.0;
        // Between the keyframes the value rises in a straight line, and 0.8 over 0.8 s makes it
        // 0.2 + time: frame 4 at 0.4 s has level 0.6, a grey of 153. From frame 8 on the last
        // value holds and the grey is 255.
        const double level = time >= 0.8 ? 1.0 : 0.2 + 0.8 * time / 0.8;
        EXPECT_NEAR(frames[i].rgba[0], 255.0 * level, 1.0) << "frame " << i << " at " << time << " s";
    }
}

TEST_F(RenderTool, BrokenInputsFailInOneLineAndLeaveNoOutput) {
    WriteClip(Path("whole.mp4"), 8, 25.0, false);
    const std::string whole = ReadWholeFile(Path("whole.mp4"));
    // The unnamed stream is destroyed at the end of this statement, which writes the bytes out and
    // closes the file before the tool opens it. A named stream would keep the file open, and
    // perhaps incomplete, until the end of the scope.
    std::ofstream(Path("half.mp4"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::ofstream(Path("noise.mov"), std::ios::binary) << std::string(4096, '\x5a');
    for (int i = 0; i < 4; ++i)
        WriteClip(Path(SequenceName(i)), 1, 30.0, false, i);
    // A sequence whose third picture breaks off: the failure comes mid-render.
    const std::string png = ReadWholeFile(Path("shot_0002.png"));
    std::ofstream(Path("shot_0002.png"), std::ios::binary | std::ios::trunc) << png.substr(0, png.size() / 3);

    // A row that leaves out exitCode gets 1, the code for files that fail. The preset row
    // overrides it with 2, as a preset's place is judged together with the command line. Where
    // `says` is filled in, it is the whole message after the tool's name, down to the newline.
    const struct {
        const char* name;
        std::string input;
        std::string out;
        std::vector<std::string> extra;
        std::string says;  // empty: any reason
        int exitCode = 1;
    } cases[] = {
        {"truncated video", Path("half.mp4"), Path("a.mp4"), {}, ""},
        {"not a media file", Path("noise.mov"), Path("b.mov"), {}, ""},
        {"sequence with a truncated picture", Path("shot_%04d.png"), Path("c.mp4"), {}, ""},
        // Every output is named as the user gave it, never by its temporary name.
        {"output folder missing", Path("whole.mp4"), Path("no/such/folder/d.mp4"), {},
         "cannot write " + Path("no/such/folder/d.mp4") + ": its folder " + Path("no/such/folder") +
             " does not exist\n"},
        {"folder of a frame missing", Path("whole.mp4"), Path("no/such/frame.png"), {},
         "cannot write " + Path("no/such/frame.png") + ": its folder " + Path("no/such") + " does not exist\n"},
        {"folder of a preset missing", Path("whole.mp4"), Path("e.mp4"), {"--save-preset", Path("no/look.json")},
         "cannot write preset " + Path("no/look.json") + ": its folder " + Path("no") + " does not exist\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", c.input, "--out", c.out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        // Each of these failures has to open with "cannot", whatever reason follows. Checking the
        // start of the text also proves that no line from a library comes before the tool's own.
        EXPECT_EQ(result.err.rfind("ffgl-render: cannot ", 0), 0u) << result.err;
        if (!c.says.empty()) {
            EXPECT_EQ(result.err, "ffgl-render: " + c.says);
        }
        // The check holds for every row, including the sequence that fails after two good
        // pictures: an interrupted video file must not stay under its final name or under the
        // temporary one.
        EXPECT_FALSE(fs::exists(c.out));
        EXPECT_FALSE(fs::exists(c.out + ".partial"));
    }
}

// FFmpeg reads "name:rest" as a protocol; a user's relative path must stay a
// plain file whatever it looks like.
TEST_F(RenderTool, PathsThatLookLikeProtocolsStayFiles) {
    WriteClip(Path("http:clip.mp4"), 3, 25.0, false);
    // The names are passed bare, not through Path(): an absolute path begins with a slash and
    // could not be mistaken for a protocol. The tool therefore has to run inside dir_, where the
    // result is then looked for under the literal name "concat:out.mov".
    const ToolResult result = RunTool(kTool, {"--input-only", "--input", "http:clip.mp4", "--out", "concat:out.mov"},
                                      dir_, -1, true);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Decode(Path("concat:out.mov")).size(), 3u);
}

// ---- never losing a file -------------------------------------------------------

std::vector<std::string> Entries(const std::string& dir) {
    // Lists the names directly inside the folder, subfolders included, without descending into
    // them. Directory iteration comes in no fixed order, so the sort is what lets callers compare
    // the result with a written-out list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Searches the whole tree, since frames of a folder have their temporary files inside that folder.
// Just the last part of each path is examined, so the name of an enclosing folder has no effect.
bool NoPartialFiles(const std::string& dir) {
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().find(".partial") != std::string::npos)
            return false;
    return true;
}

TEST_F(RenderTool, AnOutputThatIsAnInputIsRefusedAndTheInputKeptByteForByte) {
    WriteClip(Path("in.mp4"), 4, 25.0, false);
    // The link's target is relative and so resolved from the folder that holds the link. Writing
    // through link.mp4 would hit in.mp4 although the two names differ.
    fs::create_symlink("in.mp4", Path("link.mp4"));
    fs::create_directory(Path("frames"));
    // Dropping "shot_" turns shot_0001.png into 0001.png, which gives frame_0001.png, the very
    // names the tool uses for its own output folders. This sets up the danger under test: a render
    // into that folder would overwrite its own input.
    for (int i = 0; i < 3; ++i)
        WriteClip(Path("frames/frame_" + SequenceName(i).substr(5)), 1, 30.0, false, i);
    for (int i = 0; i < 3; ++i)
        WriteClip(Path(SequenceName(i + 1)), 1, 30.0, false, i);
    const std::vector<std::string> inputs{"in.mp4", "frames/frame_0000.png", "frames/frame_0001.png",
                                          "frames/frame_0002.png", "shot_0001.png", "shot_0002.png", "shot_0003.png"};
    // The bytes of each input are kept from before the first run. Existence or size would not do
    // as a check, since a file written again can keep both.
    std::vector<std::string> before;
    for (const std::string& input : inputs)
        before.push_back(ReadWholeFile(Path(input)));

    // Most rows pass -y to show that permission to overwrite does not cover the input itself. The
    // rows cover several ways of meeting it: the same name, another spelling of the path, a link,
    // a file that belongs to the sequence pattern, a number the pattern would take in although no
    // such file exists yet, and the folder that holds the frames.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"the same name", {"--input", Path("in.mp4"), "--out", Path("in.mp4")}, "is the input"},
        {"another spelling", {"--input", Path("in.mp4"), "--out", dir_ + "/./frames/../in.mp4", "-y"}, "is the input"},
        {"a link to it", {"--input", Path("in.mp4"), "--out", Path("link.mp4"), "-y"}, "is the input"},
        {"the contact sheet", {"--input", Path("shot_0002.png"), "--contact-sheet", Path("shot_0002.png"), "-y"},
         "is the input"},
        {"a frame of the sequence", {"--input", Path("shot_%04d.png"), "--out", Path("shot_0003.png"), "-y"},
         "is a frame of the input sequence"},
        {"a frame not there yet", {"--input", Path("shot_%04d.png"), "--out", Path("shot_0042.png")},
         "is a frame of the input sequence"},
        {"the folder of a still", {"--input", Path("frames/frame_0001.png"), "--out", Path("frames"), "-y"},
         "holds the input's frames"},
        {"the folder of a sequence", {"--input", Path("frames/frame_%04d.png"), "--out", Path("frames/"), "-y"},
         "holds the input's frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--plugin", kPassThrough};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // Compared after every row and not once at the end, so the trace names the command that
        // changed a file.
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(ReadWholeFile(Path(inputs[i])), before[i]) << inputs[i] << " changed";
    }
    // The link has to be a link still. A tool that wrote a temporary file and renamed it over
    // link.mp4 would leave in.mp4 intact, yet would have replaced the user's link with a plain
    // file.
    EXPECT_TRUE(fs::is_symlink(Path("link.mp4")));
    EXPECT_EQ(Entries(Path("frames")), (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png"}));
    EXPECT_TRUE(NoPartialFiles(dir_));
}

TEST_F(RenderTool, ExistingOutputsAreRefusedUnlessOverwriteIsAsked) {
    // Renders small frames without a plugin; the size hardly matters because these checks are
    // about names and frame counts. The extra arguments come last and carry the overwrite
    // switches.
    const auto render = [&](int frames, const std::string& out, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"--input-only", "--size", "16x8", "--frames", std::to_string(frames), "--out", out};
        args.insert(args.end(), extra.begin(), extra.end());
        return Run(args);
    };
    ASSERT_EQ(render(4, Path("clip.mov")).exitCode, 0);
    const std::string first = ReadWholeFile(Path("clip.mov"));
    // No switch at all, -n and --no-overwrite have to behave alike: exit code 1, a message that
    // names the way out, and the old file unchanged to the byte.
    for (const std::vector<std::string>& refusing : {std::vector<std::string>{}, {"-n"}, {"--no-overwrite"}}) {
        const ToolResult again = render(2, Path("clip.mov"), refusing);
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_NE(again.err.find("clip.mov already exists; -y (--overwrite) replaces it"), std::string::npos)
            << again.err;
        EXPECT_EQ(ReadWholeFile(Path("clip.mov")), first);
    }
    ASSERT_EQ(render(2, Path("clip.mov"), {"-y"}).exitCode, 0);
    EXPECT_EQ(Decode(Path("clip.mov")).size(), 2u);

    // A folder's frame set is replaced whole: no stale frames beside new ones.
    ASSERT_EQ(render(6, Path("frames")).exitCode, 0);
    fs::create_directory(Path("frames/notes"));
    std::ofstream(Path("frames/notes.txt")) << "kept";
    const ToolResult refused = render(3, Path("frames"));
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("already holds 6 frames"), std::string::npos) << refused.err;
    // Six frames, the subfolder and notes.txt make eight entries, so the refusal has neither
    // removed nor added anything.
    EXPECT_EQ(Entries(Path("frames")).size(), 8u);
    ASSERT_EQ(render(3, Path("frames"), {"--overwrite"}).exitCode, 0);
    // With --overwrite three new frames take the place of six. Frames 0003 to 0005 have to go, or
    // the folder would read as one sequence made of two renders, while the entries that are not
    // frames stay.
    EXPECT_EQ(Entries(Path("frames")),
              (std::vector<std::string>{"frame_0000.png", "frame_0001.png", "frame_0002.png", "notes", "notes.txt"}));

    ASSERT_EQ(Run({"--input-only", "--size", "16x8", "--frames", "2", "--contact-sheet", Path("sheet.png")}).exitCode,
              0);
    EXPECT_EQ(Run({"--input-only", "--size", "16x8", "--frames", "2", "--contact-sheet", Path("sheet.png")}).exitCode,
              1);
    EXPECT_TRUE(NoPartialFiles(dir_));
}

// A file-size limit stands in for a full disk: every write past it fails.
TEST_F(RenderTool, AFailedWriteLeavesNoTruncatedFrameOrFile) {
    for (const std::string out : {"frames", "clip.mov"}) {
        SCOPED_TRACE(out);
        // The limit and the signal's disposition are both inherited by the child process. SIGXFSZ
        // would by default kill a process that writes past the limit; ignored, it lets the write
        // fail with an error that the tool has to handle.
        struct rlimit previous;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit tight = previous;
        // The soft limit alone is lowered, because an ordinary process may raise it again up to
        // the hard limit. Lowering rlim_max as well could not be undone without privileges.
        tight.rlim_cur = 1500;
        const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const ToolResult result = Run({"--input-only", "--size", "96x64", "--frames", "3", "--out", Path(out)});
        // The limit binds the test process too, so it is put back right after the run, before
        // anything else here writes a file, and the signal gets its old handling after that.
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, handler);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        // A single-file output must not exist at all. A folder may have been created, but it has
        // to be empty, since a 96 x 64 frame that was cut off at 1500 bytes is not a picture.
        EXPECT_FALSE(fs::exists(Path(out)) && !fs::is_directory(Path(out)));
        if (fs::is_directory(Path(out))) {
            EXPECT_TRUE(Entries(Path(out)).empty());
        }
        EXPECT_TRUE(NoPartialFiles(dir_));
    }
}

// A small file system of its own, filled by the render: every kind of output
// names the full disk, and leaves no partial file. Mounting needs root.
TEST_F(RenderTool, AFullDiskIsNamedAsOneForEveryKindOfOutput) {
    // The mount point lies inside the test's folder. If the mount is not permitted the test is
    // skipped, and TearDown removes the empty folder with the rest.
    const std::string disk = Path("disk");
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); run as root";
    // `says` checks that the message names the output the user gave. For the folder it is the
    // start of a frame's name: with 16 KB of room and about 4 KB a frame, the failing one is among
    // the first ten, so its number begins with 000.
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        // 96 x 96 frames of about 4 KB: a few are complete before the disk is full.
        {"PNG frames", {"--size", "96x96", "--frames", "40", "--out", disk + "/frames"}, "/frames/frame_000"},
        {"ProRes", {"--size", "256x256", "--frames", "40", "--out", disk + "/a.mov"}, "a.mov"},
        {"H.264", {"--size", "256x256", "--frames", "40", "--out", disk + "/a.mp4"}, "a.mp4"},
        {"GIF", {"--size", "256x256", "--frames", "40", "--out", disk + "/a.gif"}, "a.gif"},
        {"PNG still", {"--size", "256x256", "--out", disk + "/a.png"}, "a.png"},
        {"contact sheet", {"--size", "256x256", "--frames", "40", "--contact-sheet", disk + "/sheet.png"}, "sheet.png"},
    };
    // The loop uses checks that do not end the test on failure, so the unmount after it is reached
    // whatever a row finds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"--input-only"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
        EXPECT_TRUE(NoPartialFiles(disk));
        // Only a folder keeps what was complete.
        for (const auto& entry : fs::directory_iterator(disk))
            EXPECT_TRUE(entry.is_directory()) << entry.path();
        // Frees the space for the next row, which would otherwise start on a full disk and fail
        // before it wrote anything. For the single-file rows there is no such folder and the call
        // does nothing.
        fs::remove_all(disk + "/frames");
    }
    // The file system has to go before TearDown, because a folder that is a mount point cannot be
    // removed. MNT_DETACH takes it out of the tree at once, even if something still holds a file
    // on it.
    umount2(disk.c_str(), MNT_DETACH);
}

// Rows of contact-sheet cells, each with its time under it; the demo clip at
// 16x8 makes 64x32 thumbnails on a 256-pixel sheet.
TEST_F(RenderTool, ContactSheetShowsTheFramesAskedForOrEveryFrameWhenFewer) {
    // `frames` are rendered, `asked` is the number of cells wanted and `shown` the number
    // expected, the smaller of the two. The row with 61 frames asks for twelve cells from a count
    // that twelve does not divide.
    const struct {
        int frames, asked, shown;
    } cases[] = {{60, 12, 12}, {90, 8, 8}, {300, 12, 12}, {61, 12, 12}, {5, 12, 5}, {1, 12, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " of " + std::to_string(c.frames));
        const std::string sheet = Path("sheet" + std::to_string(c.frames) + ".png");
        const ToolResult result = Run({"--input-only", "--size", "16x8", "--frames", std::to_string(c.frames),
                                       "--contact-sheet", sheet, "--sheet-frames", std::to_string(c.asked),
                                       "--sheet-width", "256"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<ffglhost::MediaFrame> picture = Decode(sheet);
        ASSERT_EQ(picture.size(), 1u);
        const ffglhost::MediaFrame& p = picture[0];
        // A cell is 48 pixels high, 32 for the thumbnail and 16 for its label, and the 256-pixel
        // sheet holds four cells of 64 side by side. The number of rows follows from the picture's
        // height.
        const int cellHeight = 32 + 16, rows = p.height / cellHeight;
        ASSERT_EQ(p.width, 256);
        int shown = 0;
        // Counts the cells in use by their labels and not by their thumbnails, which may be dark.
        // A label strip with more than ten bright pixels has text in it; the unused cells of the
        // last row have none.
        for (int cell = 0; cell < rows * 4; ++cell) {
            int lit = 0;
            // The label strip under the thumbnail, rows counted from the top.
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 64; ++x) {
                    const int row = (cell / 4) * cellHeight + 32 + y;
                    // MediaFrame keeps its rows from the bottom up, so row 0 of the sheet as seen
                    // is the last one in memory, and p.height - 1 - row translates. The red
                    // channel alone is tested, which is enough for bright text.
                    lit += p.rgba[(static_cast<size_t>(p.height - 1 - row) * p.width + (cell % 4) * 64 + x) * 4] > 200;
                }
            shown += lit > 10;
        }
        EXPECT_EQ(shown, c.shown);
        // Rounds up to whole rows of four: 5 cells need (5 + 3) / 4 = 2 rows, 8 need 2 and 12 need
        // 3.
        EXPECT_EQ(rows, (c.shown + 3) / 4);
    }
}

TEST_F(RenderTool, AStripOnePixelHighOrWideIsAValidPng) {
    // One string serves as the argument, as part of the file name and as the expected size. The
    // three shapes bring each side down to 1 on its own and then both together.
    for (const std::string size : {"300x1", "1x1", "1x40"}) {
        SCOPED_TRACE(size);
        const std::string out = Path("strip" + size + ".png");
        const ToolResult result = Run({"--plugin", kPassThrough, "--size", size, "--out", out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<ffglhost::MediaFrame> frames = Decode(out);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(std::to_string(frames[0].width) + "x" + std::to_string(frames[0].height), size);
    }
}

// ---- footage as players show it ------------------------------------------------

std::string OnPath(const std::string& program) {
    // Walks the folders of PATH as a shell would and returns the first place where the program may
    // be executed. Without a PATH it looks in /usr/bin, and when nothing is found it returns the
    // bare name, so the failure comes from the attempt to run it.
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin";
    for (size_t at = 0; at <= folders.size();) {
        // A missing colon makes find return npos, which min turns into the end of the text, so the
        // last folder needs no case of its own. For "/a:/b" the steps are at = 0, then 3, then 6,
        // which is past the length of 5 and ends the loop.
        const size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string candidate = folders.substr(at, colon - at) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = colon + 1;
    }
    return program;
}

// The ffmpeg tool makes what this host's writer does not: rotated phone
// clips, sparse keyframes, and the reference pictures players show.
void Ffmpeg(const std::string& dir, std::vector<std::string> args) {
    // The common options go in front, before the first -i, and the caller's arguments follow
    // unchanged. -y lets a test write the same reference picture again on each round, and -nostdin
    // keeps ffmpeg from waiting for keys. A failure ends this helper and marks the test as failed,
    // but the caller continues.
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const ToolResult result = RunTool(OnPath("ffmpeg"), args, dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(RenderTool, PhoneFootageStandsUprightAsPlayersShowIt) {
    // Lossless PNG-in-MOV, so the host's picture and ffmpeg's can be held pixel to pixel.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10", "-frames:v", "2", "-c:v", "png",
                  Path("coded.mov")});
    // The clips share one set of coded pixels and differ in the rotation tag alone, because -c
    // copy does not encode again. ffmpeg applies the tag when it decodes to a PNG, which gives the
    // reference for each angle.
    for (const std::string rotate : {"90", "180", "270"}) {
        SCOPED_TRACE("rotate=" + rotate);
        const std::string clip = Path("phone" + rotate + ".mov");
        Ffmpeg(dir_, {"-i", Path("coded.mov"), "-c", "copy", "-metadata:s:v:0", "rotate=" + rotate, clip});
        Ffmpeg(dir_, {"-i", clip, "-frames:v", "1", Path("shown" + rotate + ".png")});
        const ToolResult upright = Run({"--plugin", kPassThrough, "--input", clip, "--out", Path("up" + rotate + ".png")});
        ASSERT_EQ(upright.exitCode, 0) << upright.err;
        const ffglhost::MediaFrame shown = Decode(Path("shown" + rotate + ".png"))[0];
        const ffglhost::MediaFrame rendered = Decode(Path("up" + rotate + ".png"))[0];
        // The stored picture is 32 x 24. A quarter turn either way swaps the sides, so the width
        // becomes 24; a half turn leaves it at 32.
        EXPECT_EQ(rendered.width, rotate == "180" ? 32 : 24);
        EXPECT_EQ(Compare(rendered.rgba, shown.rgba).max, 0);

        const ToolResult coded = Run({"--plugin", kPassThrough, "--input", clip, "--no-autorotate", "--out",
                                      Path("coded" + rotate + ".png")});
        ASSERT_EQ(coded.exitCode, 0) << coded.err;
        const ffglhost::MediaFrame asCoded = Decode(Path("coded" + rotate + ".png"))[0];
        EXPECT_EQ(asCoded.width, 32);
        // With --no-autorotate the frame has to equal that of the untagged clip, so the tag is
        // ignored completely and not merely applied in some other way.
        EXPECT_EQ(Compare(asCoded.rgba, Decode(Path("coded.mov"))[0].rgba).max, 0);
    }
}

// The first column from the left whose red is below half, in one row of a
// picture (rows from the bottom): where a white area gives way to black.
int EdgeIn(const ffglhost::MediaFrame& frame, int row) {
    // Reads one row from the left and returns the x where white ends, judged by red at half of
    // full scale. A row that is white all across gives the width, and one that is black from the
    // start gives 0, so the result can be compared without a special case.
    for (int x = 0; x < frame.width; ++x)
        if (frame.rgba[(static_cast<size_t>(row) * frame.width + x) * 4] < 128)
            return x;
    return frame.width;
}

// Decoding, converting and encoding on every core give the pixels one
// thread gives: swscale's slices, the flip folded into the conversions and
// the frames read back a frame behind change nothing.
TEST_F(RenderTool, ThreadsChangeNoPixel) {
    // Limited-range BT.709 with alpha, and an opaque full-range BT.601 clip.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=10", "-frames:v", "4", "-vf",
                  "format=yuva444p10le", "-c:v", "prores_ks", "-profile:v", "4444", "-color_primaries", "bt709",
                  "-color_trc", "bt709", "-colorspace", "bt709", Path("alpha.mov")});
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=size=192x108:rate=10", "-frames:v", "4", "-c:v", "libx264",
                  "-pix_fmt", "yuvj420p", "-colorspace", "smpte170m", Path("full.mp4")});
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string out;  // decoded to compare
    } cases[] = {
        {"PNG frames through a plugin", {"--plugin", kPassThrough, "--input", Path("alpha.mov")}, "frames"},
        {"ProRes 4444", {"--input-only", "--input", Path("alpha.mov")}, "out.mov"},
        {"HAP Alpha", {"--input-only", "--input", Path("alpha.mov"), "--codec", "hap_alpha"}, "hap.mov"},
        {"full-range PNG frames", {"--input-only", "--input", Path("full.mp4")}, "full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<ffglhost::MediaFrame>> runs;
        // The run with one thread comes first, so runs[0] is the reference and the others are held
        // against it. The thread count is part of the output's name, which keeps the runs from
        // meeting as existing files.
        for (const std::string threads : {"1", "0", "3"}) {
            const std::string out = Path("t" + threads + "-" + c.out);
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"--threads", threads, "--out", out});
            const ToolResult result = Run(args);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            runs.push_back(Decode(fs::path(out).extension().empty() ? out + "/frame_%04d.png" : out));
        }
        ASSERT_EQ(runs[0].size(), 4u);
        // Starts at 1 because run 0 is the reference. The pictures have to be equal and not just
        // close: a seam between two slices would change a few rows and vanish in an average.
        for (size_t run = 1; run < runs.size(); ++run) {
            ASSERT_EQ(runs[run].size(), runs[0].size());
            for (size_t i = 0; i < runs[0].size(); ++i)
                EXPECT_EQ(runs[run][i].rgba, runs[0][i].rgba) << "run " << run << ", frame " << i;
        }
    }
}

// The plugin's road (upload, the plugin's frame, readback a frame behind)
// loses nothing: an effect that copies its input gives the encoder the
// pictures --input-only gives it, which is what scripts/render-speed.sh
// times the tool's own work by.
TEST_F(RenderTool, APassThroughEffectWritesWhatInputOnlyWrites) {
    WriteClip(Path("opaque.mp4"), 6, 25.0, false);
    for (const std::string codec : {"hap", "h264"}) {
        SCOPED_TRACE(codec);
        // The container follows the codec, as an .mp4 here takes H.264 only and HAP goes into a
        // .mov.
        const std::string extension = codec == "h264" ? ".mp4" : ".mov";
        const std::string through = Path("through" + extension), alone = Path("alone" + extension);
        const ToolResult plugin = Run({"--plugin", kPassThrough, "--input", Path("opaque.mp4"), "--codec", codec,
                                       "--out", through, "-y"});
        ASSERT_EQ(plugin.exitCode, 0) << plugin.err;
        const ToolResult input = Run({"--input-only", "--input", Path("opaque.mp4"), "--codec", codec, "--out", alone,
                                      "-y"});
        ASSERT_EQ(input.exitCode, 0) << input.err;
        // Both files are decoded and compared exactly although the codecs are lossy: the same
        // encoder fed with the same pictures gives the same result, so any difference was there
        // before the encoder.
        const std::vector<ffglhost::MediaFrame> a = Decode(through), b = Decode(alone);
        ASSERT_EQ(a.size(), 6u);
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].rgba, b[i].rgba) << "frame " << i;
    }
}

// Anamorphic PAL: 720 x 576 stored, shown 16:9 with pixels 64:45 wide. The
// left quarter is white, so its edge says where the picture was resampled.
TEST_F(RenderTool, AnamorphicFootageIsShownInSquarePixels) {
    Ffmpeg(dir_, {"-f", "lavfi", "-i",
                  "color=black:s=720x576:r=25,drawbox=x=0:y=0:w=180:h=576:color=white:t=fill,setsar=64/45",
                  "-frames:v", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", Path("pal.mp4")});
    // The edge follows from the arithmetic. 720 * 64 / 45 is 1024 and the 180 white columns become
    // 256. Scaled into 320x180, which has the same shape, the edge is at 256 * 320 / 1024 = 80.
    // Covering 576x576 needs no scaling but cuts (1024 - 576) / 2 = 224 columns from the left,
    // which leaves 256 - 224 = 32.
    const struct {
        std::vector<std::string> extra;
        const char* out;
        int width, height, edge;
        bool opaque;  // no bars: the viewport has the picture's shape
    } cases[] = {
        {{}, "shown.mp4", 1024, 576, 256, true},
        {{"--size", "320x180", "--fit", "contain"}, "contained.png", 320, 180, 80, true},
        {{"--size", "576x576", "--fit", "cover"}, "covered.png", 576, 576, 32, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"--input-only", "--input", Path("pal.mp4"), "--out", Path(c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("the input's 720x576 pictures have 64:45 pixels, shown as 1024x576"),
                  std::string::npos)
            << result.out;
        std::map<std::string, std::string> probe = Probe(Path(c.out), "v", dir_);
        EXPECT_EQ(probe["width"] + "x" + probe["height"], std::to_string(c.width) + "x" + std::to_string(c.height));
        const ffglhost::MediaFrame frame = Decode(Path(c.out))[0];
        // The middle row is enough, as the white area runs the full height. Two pixels of slack
        // allow for the soft edge that scaling and shared chroma leave behind.
        EXPECT_NEAR(EdgeIn(frame, frame.height / 2), c.edge, 2);
        EXPECT_EQ(AllOpaque(frame.rgba), c.opaque);
    }
}

// A white area moving right 320 pixels a second, interlaced top field first
// at 25 frames (50 fields) a second: woven, a frame's two fields show its
// edge 6.4 pixels apart, row after row.
TEST_F(RenderTool, InterlacedFootageIsDeinterlacedUnlessTheFieldsAreAskedFor) {
    Ffmpeg(dir_, {"-f", "lavfi", "-i",
                  "color=black:s=128x64:r=50,format=yuv420p[a];color=white:s=128x64:r=50,format=yuv420p[b];"
                  "[a][b]overlay=x='t*320-128':y=0,interlace=scan=tff",
                  "-frames:v", "8", "-c:v", "libx264", "-flags", "+ildct+ilme", "-crf", "10", "-pix_fmt", "yuv420p",
                  Path("interlaced.mp4")});
    // The summary names the field order when the tool has deinterlaced, and says nothing of fields
    // when it was told to leave them. The word "interlaced" is searched for by itself, so any
    // other remark about it in the second row fails.
    const struct {
        std::vector<std::string> extra;
        bool combed;
        const char* says;  // in the summary line; empty: nothing of fields
    } cases[] = {
        {{}, false, "the input is interlaced (top field first) and was deinterlaced"},
        {{"--no-deinterlace"}, true, ""},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combed ? "--no-deinterlace" : "default");
        const std::string out = Path("frames" + std::to_string(run++));
        std::vector<std::string> args{"--input-only", "--input", Path("interlaced.mp4"), "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.find("interlaced") != std::string::npos, *c.says != '\0') << result.out;
        EXPECT_NE(result.out.find(c.says), std::string::npos) << result.out;
        const std::vector<ffglhost::MediaFrame> frames = Decode(out + "/frame_%04d.png");
        ASSERT_EQ(frames.size(), 8u);
        int widest = 0;  // the largest spread of the edge over one frame's rows
        for (size_t i = 1; i < frames.size(); ++i) {
            // The starting values are reversed, left at the full width and right at 0, so the
            // first row sets both. Their difference is how far the edge strays between the rows of
            // one picture.
            int left = frames[i].width, right = 0;
            for (int row = 0; row < frames[i].height; ++row) {
                left = std::min(left, EdgeIn(frames[i], row));
                right = std::max(right, EdgeIn(frames[i], row));
            }
            widest = std::max(widest, right - left);
        }
        // Woven fields put neighbouring rows 6.4 pixels apart, which has to show as 5 or more
        // after compression. Once deinterlaced, a straight vertical edge may wander by no more
        // than 2. The gap between the two limits keeps a half-working filter from passing either
        // way.
        if (c.combed) {
            EXPECT_GE(widest, 5);
        } else {
            EXPECT_LE(widest, 2);
        }
    }
}

// How close two runs of pictures are, as PSNR in dB over RGB, each picture
// first shrunk by averaging 4 x 4 blocks, so that the chroma edges of 4:2:0
// do not count: what is left is the colour.
double ShrunkPsnr(const std::vector<ffglhost::MediaFrame>& a, const std::vector<ffglhost::MediaFrame>& b) {
    // These checks record a mismatch without ending the function, so the loops below run over the
    // smaller count and the smaller sides to stay inside both pictures.
    EXPECT_EQ(a.size(), b.size());
    double squares = 0.0;
    size_t count = 0;
    for (size_t f = 0; f < std::min(a.size(), b.size()); ++f) {
        EXPECT_EQ(a[f].width, b[f].width);
        EXPECT_EQ(a[f].height, b[f].height);
        const int width = std::min(a[f].width, b[f].width), height = std::min(a[f].height, b[f].height);
        // Whole blocks only: a picture 90 pixels high gives 22 rows of blocks, 88 pixels, and the
        // remaining two rows are left out.
        for (int y = 0; y + 4 <= height; y += 4)
            for (int x = 0; x + 4 <= width; x += 4)
                for (int c = 0; c < 3; ++c) {
                    double sum[2] = {0.0, 0.0};
                    for (int j = 0; j < 4; ++j)
                        for (int i = 0; i < 4; ++i) {
                            sum[0] += a[f].rgba[(size_t(y + j) * a[f].width + x + i) * 4 + c];
                            sum[1] += b[f].rgba[(size_t(y + j) * b[f].width + x + i) * 4 + c];
                        }
                    // The sums run over 16 pixels, so their difference divided by 16 is the
                    // difference of the two block averages. It is squared afterwards; squaring
                    // pixel by pixel would count the chroma edges again.
                    const double d = (sum[0] - sum[1]) / 16.0;
                    squares += d * d;
                    ++count;
                }
    }
    // The usual PSNR formula with a peak of 255: a constant error of 10 levels gives about 28.1
    // dB, and a higher figure means closer pictures. Identical pictures would divide by zero, so
    // the floor of 1e-12 caps the result near 168 dB. Without a single block the answer is 0.
    return count == 0 ? 0.0 : 10.0 * std::log10(255.0 * 255.0 / std::max(squares / count, 1e-12));
}

// HDR and BT.2020 footage made from an SDR BT.709 picture as HDR is made
// (zscale, SDR white at BT.2408's 203 nits, 10-bit HEVC), shown as players
// show it: at least as close to the SDR picture as FFmpeg's own recipe,
// with a note naming what it is. Measured here: HLG 22.7 dB against the
// recipe's 16.5, PQ 22.6 against 16.5, BT.2020 SDR 27.3 against 25.4;
// --colour-as-is gives what the tool gave before, 12.1, 10.1 and 12.9.
TEST_F(RenderTool, HdrAndWideGamutFootageIsShownAsPlayersShowIt) {
    // FFV1 in planar RGB loses nothing, so sdr.mkv is the true picture: the HDR clips are made
    // from it, and the tool's output, FFmpeg's recipe and the unconverted frames are each measured
    // against it.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-frames:v", "3", "-vf", "format=gbrp",
                  "-c:v", "ffv1", Path("sdr.mkv")});
    const std::vector<ffglhost::MediaFrame> sdr = Decode(Path("sdr.mkv"));
    ASSERT_EQ(sdr.size(), 3u);
    const std::string toneMapped =  // FFmpeg's zscale and tonemap recipe, ending in RGB as the tool does
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
        "zscale=t=bt709:m=bt709:r=full,format=gbrp";
    // `transfer` goes into making the clip as well as into tagging it. The third row keeps the
    // BT.709 curve and widens the primaries only, so its recipe has no tone mapping and its note
    // speaks of a conversion of primaries.
    const struct {
        const char* name;
        const char* transfer;
        const char* says;  // in the note
        std::string recipe;
    } cases[] = {
        {"hlg", "arib-std-b67", "is HDR, HLG (arib-std-b67), BT.2020 primaries (bt2020): tone-mapped", toneMapped},
        {"pq", "smpte2084", "is HDR, PQ (smpte2084), BT.2020 primaries (bt2020): tone-mapped", toneMapped},
        {"wide", "bt709", "is SDR with BT.2020 primaries (bt2020): converted to BT.709 primaries",
         "zscale=p=bt709:t=bt709:m=bt709:r=full,format=gbrp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Path(std::string(c.name) + ".mp4");
        Ffmpeg(dir_, {"-i", Path("sdr.mkv"), "-vf",
                      std::string("zscale=tin=bt709:pin=bt709:rin=full:npl=203:p=bt2020:m=bt2020nc:r=tv:t=") +
                          c.transfer + ",format=yuv420p10le",
                      "-c:v", "libx265", "-x265-params", "log-level=error", "-crf", "12", "-color_primaries",
                      "bt2020", "-color_trc", c.transfer, "-colorspace", "bt2020nc", clip});
        Ffmpeg(dir_, {"-i", clip, "-vf", c.recipe, Path(std::string(c.name) + "-recipe_%04d.png")});
        // The bar is measured anew in each run with the ffmpeg at hand and not written down as a
        // number, so another version of its filters moves the bar along with the reference.
        const double recipe = ShrunkPsnr(Decode(Path(std::string(c.name) + "-recipe_%04d.png")), sdr);

        const ToolResult shown = Run({"--input-only", "--input", clip, "--out", Path(c.name)});
        ASSERT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_NE(shown.err.find("note: " + clip + " " + c.says), std::string::npos) << shown.err;
        // Half a decibel of leeway absorbs rounding. The opposite check below asks that
        // --colour-as-is be more than 3 dB worse than the recipe, which proves that the clip
        // really needs converting and that the switch turns the conversion off.
        EXPECT_GE(ShrunkPsnr(Decode(Path(c.name) + "/frame_%04d.png"), sdr), recipe - 0.5);

        const ToolResult asIs =
            Run({"--input-only", "--input", clip, "--colour-as-is", "--out", Path(std::string(c.name) + "-as-is")});
        ASSERT_EQ(asIs.exitCode, 0) << asIs.err;
        EXPECT_EQ(asIs.err.find("note:"), std::string::npos) << asIs.err;
        EXPECT_LT(ShrunkPsnr(Decode(Path(c.name) + "-as-is/frame_%04d.png"), sdr), recipe - 3.0);
    }
}

// Ordinary 8-bit SDR footage, BT.709 or BT.601 tagged or not, keeps the
// own fast conversion: no note, and the bytes --colour-as-is gives, which
// is the path it always took.
TEST_F(RenderTool, SdrFootageKeepsItsOwnConversionByteForByte) {
    const struct {
        const char* name;
        std::vector<std::string> tags;
    } cases[] = {
        {"bt709", {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709"}},
        {"ntsc", {"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"}},
        {"pal", {"-color_primaries", "bt470bg", "-color_trc", "bt709", "-colorspace", "bt470bg"}},
        {"untagged", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string clip = Path(std::string(c.name) + ".mp4");
        std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=10", "-frames:v", "3",
                                      "-c:v", "libx264", "-pix_fmt", "yuv420p"};
        args.insert(args.end(), c.tags.begin(), c.tags.end());
        args.push_back(clip);
        Ffmpeg(dir_, args);
        std::vector<std::vector<ffglhost::MediaFrame>> runs;
        // The bool picks the switch and, as "0" or "1", also ends the folder's name, so the clip
        // called bt709 gives the folders bt7090 and bt7091. Neither run may print a note, since
        // there is nothing unusual to report about this footage.
        for (const bool asIs : {false, true}) {
            std::vector<std::string> render{"--input-only", "--input", clip, "--out", Path(c.name + std::to_string(asIs))};
            if (asIs)
                render.push_back("--colour-as-is");
            const ToolResult result = Run(render);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err.find("note:"), std::string::npos) << result.err;
            runs.push_back(Decode(Path(c.name + std::to_string(asIs)) + "/frame_%04d.png"));
        }
        ASSERT_EQ(runs[0].size(), 3u);
        ASSERT_EQ(runs[1].size(), 3u);
        for (size_t i = 0; i < runs[0].size(); ++i)
            EXPECT_EQ(runs[0][i].rgba, runs[1][i].rgba) << "frame " << i;
    }
}

// Packet times and durations of a file's video, in its time base, in
// presentation order.
std::vector<std::pair<int64_t, int64_t>> VideoPackets(const std::string& path, const std::string& scratch) {
    // ffprobe gives one "pts,duration" line per packet, without decoding. The numbers stay whole
    // ticks of the stream's time base, which lets the caller compare steps exactly instead of
    // within a tolerance.
    const ToolResult result = RunTool(
        kProbe, {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts,duration", "-of", "csv=p=0", path},
        scratch);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::pair<int64_t, int64_t>> packets;
    std::istringstream lines(result.out);
    // atoll stops at the first character that is not part of a number, so the first call reads up
    // to the comma and the second from just behind it. Lines without a comma are passed over.
    for (std::string line; std::getline(lines, line);)
        if (const size_t comma = line.find(','); comma != std::string::npos)
            packets.emplace_back(std::atoll(line.c_str()), std::atoll(line.c_str() + comma + 1));
    // Packets are stored in decoding order, which differs from the order of display once B-frames
    // are used. Sorting the pairs goes by time first, so neighbours in the list are neighbours on
    // screen.
    std::sort(packets.begin(), packets.end());
    return packets;
}

// Ten frames 40 ms apart, then ten 20 ms apart: 0.6 s of variable rate.
TEST_F(RenderTool, FpsGivesFootageAConstantRateAndVariableTimingIsNamed) {
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=50", "-vf",
                  "setpts='if(lt(N,10),N*0.04,0.4+(N-10)*0.02)/TB'", "-frames:v", "20", "-fps_mode", "passthrough",
                  "-c:v", "libx264", "-pix_fmt", "yuv420p", Path("variable.mp4")});
    // A constant rate Matroska stores in milliseconds: steps of 33 and 34.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=30", "-frames:v", "12", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", Path("constant.mkv")});
    const char kKept[] = "the input's frame rate varies and the output keeps its timing";
    // The variable clip runs 0.6 s: ten frames of 40 ms and ten of 20 ms. At 25 fps that is 15
    // frames, so some of the fast half are dropped; at 50 fps it is 30, so the slow half is
    // repeated. The Matroska row has uneven steps from rounding alone and has to be recognised as
    // constant.
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> extra;
        size_t frames;
        bool constant;
        bool kept;  // the summary says the timing is kept
    } cases[] = {
        {"variable rate kept", Path("variable.mp4"), {}, 20, false, true},
        {"--fps 25", Path("variable.mp4"), {"--fps", "25"}, 15, true, false},
        {"--fps 50, frames repeated", Path("variable.mp4"), {"--fps", "50"}, 30, true, false},
        {"constant rate in millisecond ticks", Path("constant.mkv"), {}, 12, true, false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Path("out" + std::to_string(run++) + ".mp4");
        std::vector<std::string> args{"--input-only", "--input", c.input, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out.find(kKept) != std::string::npos, c.kept) << result.out;
        const std::vector<std::pair<int64_t, int64_t>> packets = VideoPackets(out, dir_);
        ASSERT_EQ(packets.size(), c.frames);
        // Sets collapse equal values. A constant rate leaves one distinct step, and the set of
        // durations has to be the same single value, so a last packet of odd length is noticed as
        // well. The variable clip leaves several steps.
        std::set<int64_t> steps, durations;
        for (size_t i = 0; i < packets.size(); ++i) {
            durations.insert(packets[i].second);
            if (i > 0)
                steps.insert(packets[i].first - packets[i - 1].first);
        }
        EXPECT_EQ(steps.size() == 1 && durations == steps, c.constant) << steps.size() << " steps";
    }
}

// Frame n of a sequence is TestFrame(n): which picture each output frame shows
// says which file was read, or held.
TEST_F(RenderTool, ImageSequencesStartWhereTheirFilesDoAndHoldAcrossAGap) {
    // The pictures are TestFrame(0) to TestFrame(3) under the numbers 1001 to 1004, a start far
    // from the 0 or 1 at which a reader might look first.
    for (int number = 1001; number <= 1004; ++number)
        WriteClip(Path("render." + std::to_string(number) + ".png"), 1, 30.0, true, number - 1001);
    for (int number = 1; number <= 14; ++number)
        if (number != 11 && number != 12)
            WriteClip(Path(SequenceName(number)), 1, 30.0, true, number);
    // Indexed by file number, so element 0 stays empty. The missing numbers 11 and 12 get the
    // picture of file 10, since a gap is filled with the last frame before it.
    std::vector<std::vector<uint8_t>> shots(15);
    for (int number = 1; number <= 14; ++number)
        shots[number] = Decode(Path(SequenceName(number == 11 || number == 12 ? 10 : number)))[0].rgba;

    // `shows` gives both the number of frames expected and which file each comes from. In the last
    // row --start 0.3 at 10 fps passes over three files and --duration 0.4 takes four, which gives
    // files 4 to 7. The strict row ends with code 1, yet its ten frames from before the gap have
    // to be there.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::vector<int> shows;  // the file number each frame shows
        std::string says;  // on stderr, in one line
    } cases[] = {
        {"numbered from 1001", {"--input", Path("render.%04d.png")}, 0, {1001, 1002, 1003, 1004}, ""},
        {"--start-number", {"--input", Path("render.%04d.png"), "--start-number", "1003"}, 0, {1003, 1004}, ""},
        {"a gap held", {"--input", Path("shot_%04d.png")}, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 13, 14},
         "warning: " + Path("shot_%04d.png") +
             ": 2 files missing (shot_0011.png and shot_0012.png); the frame before each gap is held"},
        {"--strict-sequence", {"--input", Path("shot_%04d.png"), "--strict-sequence"}, 1,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "stopped at shot_0011.png, missing from the sequence (--strict-sequence); 10 frames written"},
        {"--start in a sequence", {"--input", Path("shot_%04d.png"), "--fps", "10", "--start", "0.3", "--duration", "0.4"},
         0, {4, 5, 6, 7}, "warning: "},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = Path("frames" + std::to_string(run++));
        // The runs are quiet and the warnings still have to appear: --quiet does not hide that
        // files are missing.
        std::vector<std::string> args{"--plugin", kPassThrough, "--quiet", "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.rfind(c.says.empty() ? "" : "ffgl-render: " + c.says, 0), 0u) << result.err;
        EXPECT_EQ(Lines(result.err), c.says.empty() ? 0 : 1) << result.err;
        const std::vector<ffglhost::MediaFrame> frames = Decode(out + "/frame_%04d.png");
        ASSERT_EQ(frames.size(), c.shows.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            // Numbers above 1000 belong to the render.* files, which are decoded on the spot, and
            // the small ones to the prepared shots. PNG is lossless, so a difference of 0
            // identifies the source without doubt.
            const std::vector<uint8_t> expected =
                c.shows[i] > 1000 ? Decode(Path("render." + std::to_string(c.shows[i]) + ".png"))[0].rgba
                                  : shots[c.shows[i]];
            EXPECT_EQ(Compare(frames[i].rgba, expected).max, 0) << "frame " << i;
        }
    }
}

// Keyframes every 4 frames: a start between them must decode from the one
// before and drop up to the start, giving the very frames a full decode gives.
TEST_F(RenderTool, StartAndDurationTrimByTime) {
    for (int i = 0; i < 20; ++i)
        WriteClip(Path(SequenceName(i)), 1, 10.0, false, i);
    Ffmpeg(dir_, {"-framerate", "10", "-i", Path("shot_%04d.png"), "-c:v", "libx264", "-g", "4", "-bf", "0",
                  "-pix_fmt", "yuv420p", Path("gop.mp4")});
    // The reference is the clip decoded from its beginning and not the stills, because H.264 has
    // already changed them. What is left to tolerate is the loss of the ProRes output, 4 levels at
    // most.
    const std::vector<ffglhost::MediaFrame> whole = Decode(Path("gop.mp4"));
    ASSERT_EQ(whole.size(), 20u);
    // At 10 fps, 1.0 s is frame 10. With a keyframe every four frames decoding starts at frame 8,
    // and frames 8 and 9 are thrown away. "0:01.3" is minutes and seconds and means frame 13,
    // decoded from 12; without a duration the remaining 20 - 13 = 7 frames follow.
    const struct {
        std::vector<std::string> args;
        int first, count;
    } cases[] = {
        {{"--start", "1.0", "--duration", "0.5"}, 10, 5},
        {{"--start", "0:01.3"}, 13, 7},
        {{"--duration", "0.2"}, 0, 2},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const std::string out = Path("trim" + std::to_string(run++) + ".mov");
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", Path("gop.mp4"), "--out", out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<ffglhost::MediaFrame> trimmed = Decode(out);
        ASSERT_EQ(static_cast<int>(trimmed.size()), c.count);
        for (int i = 0; i < c.count; ++i) {
            // The trimmed clip's own clock starts at zero, wherever in the source it was cut from.
            EXPECT_NEAR(trimmed[i].time, i / 10.0, 1e-3);
            EXPECT_LE(Compare(trimmed[i].rgba, whole[c.first + i].rgba).max, 4) << "frame " << i;
        }
    }
    // A still has no time to start into; the duration is how long it stands.
    const ToolResult still = Run({"--plugin", kPassThrough, "--input", Path(SequenceName(0)), "--start", "1",
                                  "--duration", "0.1", "--out", Path("still")});
    EXPECT_EQ(still.exitCode, 0) << still.err;
    // 0.1 s at the 30 fps a still gets by default makes 3 frames, and --start 1 neither shortens
    // that nor leads to an error.
    EXPECT_EQ(Entries(Path("still")).size(), 3u);
    EXPECT_EQ(Run({"--plugin", kPassThrough, "--start", "soon"}).exitCode, 2);
    // Past the end: said as such, and nothing written.
    const ToolResult late = Run({"--plugin", kPassThrough, "--input", Path("gop.mp4"), "--start", "5", "--out",
                                 Path("late.mov")});
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.err.find("the input holds no frames from --start 5 on"), std::string::npos) << late.err;
    EXPECT_FALSE(fs::exists(Path("late.mov")));
    const ToolResult endless = Run({"--plugin", kPassThrough, "--input", Path("gop.mp4"), "--duration", "2000000",
                                    "--out", Path("endless.mov")});
    // 2000000 s at the clip's 10 fps would be 20000000 frames, above the cap of 16777216. The
    // request is refused as a usage error, even though the clip itself ends after 20 frames.
    EXPECT_EQ(endless.exitCode, 2);
    EXPECT_NE(endless.err.find("--duration 2000000 is 20000000 frames at 10 fps; a render holds at most 16777216"),
              std::string::npos)
        << endless.err;
}

// A still is one frame of a video file unless more are asked for: the note
// says how long that is, and the length it suggests is the one written.
TEST_F(RenderTool, AStillIntoAVideoFileSaysHowLongItIsAndHowToHoldIt) {
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=size=32x24", "-frames:v", "1", Path("still.png")});
    const std::string says = "ffgl-render: note: " + Path("still.png") + " holds one picture, so ";
    // The lengths in the notes follow the rate: one frame is 1/30 = 0.033 s or 1/25 = 0.040 s, and
    // five seconds are 150 or 125 frames. Two rows then take the advice, once as a duration and
    // once as a count, and have to get 150 frames without a note. Picture outputs stay silent, as
    // one picture is what they are for.
    const struct {
        std::vector<std::string> extra;
        const char* out;
        int frames;
        std::string note;  // empty: none
    } cases[] = {
        {{}, "a.mp4", 1, says + Path("a.mp4") + " holds one frame (0.033 s at 30 fps); --duration 5 or --frames 150 "
                                               "holds it for 5 seconds\n"},
        {{"--fps", "25"}, "b.mov", 1, says + Path("b.mov") + " holds one frame (0.040 s at 25 fps); --duration 5 or "
                                                            "--frames 125 holds it for 5 seconds\n"},
        {{}, "c.gif", 1, says + Path("c.gif") + " holds one frame (0.033 s at 30 fps); --duration 5 or --frames 150 "
                                               "holds it for 5 seconds\n"},
        {{"--duration", "5"}, "d.mp4", 150, ""},
        {{"--frames", "150"}, "e.mov", 150, ""},
        {{}, "f.png", 1, ""},
        {{}, "frames", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", Path("still.png"), "--out", Path(c.out)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Compared as a whole, so the note is the only text on stderr and, in the rows without
        // one, there is none at all.
        EXPECT_EQ(result.err, c.note);
        const bool folder = fs::path(c.out).extension().empty();
        EXPECT_EQ(static_cast<int>(Decode(Path(folder ? std::string(c.out) + "/frame_%04d.png" : c.out)).size()),
                  c.frames);
    }
    const ToolResult quiet = Run({"--plugin", kPassThrough, "--input", Path("still.png"), "--quiet", "--out",
                                  Path("g.mp4")});
    EXPECT_EQ(quiet.err, "");
}

// A 4:3 picture in a square viewport: the left column shows which part of it
// the plugin was given.
TEST_F(RenderTool, FitDecidesHowFootageMeetsAViewportOfAnotherShape) {
    WriteClip(Path("wide.png"), 1, 30.0, false);
    const std::vector<uint8_t> source = TestFrame(0, false);
    // The source is 64x48 and the viewport 48x48. Cover keeps the scale and cuts (64 - 48) / 2 = 8
    // columns from each side. Contain shrinks by 48/64 to 48x36 and leaves (48 - 36) / 2 = 6 empty
    // rows above and below. Stretch shows everything without bars. The row without --fit pins
    // cover as the default.
    const struct {
        std::vector<std::string> fit;
        int leftSourceColumn;  // the source column at the output's left edge
        int barRows;           // transparent rows at top and bottom
    } cases[] = {
        {{}, 8, 0},  // cover: 48 of 64 columns, centred
        {{"--fit", "cover"}, 8, 0},
        {{"--fit", "contain"}, 0, 6},  // 48x36 in the middle
        {{"--fit", "stretch"}, 0, 0},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fit.empty() ? "default" : c.fit[1]);
        const std::string out = Path("fit" + std::to_string(run++) + ".png");
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", Path("wide.png"), "--size", "48x48",
                                      "--out", out};
        args.insert(args.end(), c.fit.begin(), c.fit.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ffglhost::MediaFrame frame = Decode(out)[0];
        ASSERT_EQ(frame.width, 48);
        const auto pixel = [&](int x, int y) { return &frame.rgba[(static_cast<size_t>(y) * 48 + x) * 4]; };
        // Alpha is read down one middle column, which crosses both bars if there are any. Bars
        // have to be fully transparent and the picture fully opaque, so a soft border between them
        // fails.
        for (int y = 0; y < 48; ++y) {
            const bool bar = y < c.barRows || y >= 48 - c.barRows;
            EXPECT_EQ(pixel(24, y)[3], bar ? 0 : 255) << "row " << y;
        }
        // Red runs 3 per source column.
        EXPECT_NEAR(pixel(0, 24)[0], source[(24 * kWidth + c.leftSourceColumn) * 4], 6);
    }
    EXPECT_EQ(Run({"--plugin", kPassThrough, "--fit", "fill"}).exitCode, 2);
}

// With no plugin to scale the frames, the tool brings them to --size itself,
// whatever --fit says; a portrait clip into a landscape viewport.
TEST_F(RenderTool, InputOnlyWritesTheSizeAskedForWithEveryFit) {
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=180x320:r=25", "-frames:v", "2", "-c:v", "libx264", "-pix_fmt",
                  "yuv420p", Path("portrait.mp4")});
    // Contained in 320x180, the 180x320 clip shrinks to about 101 columns and leaves bars at the
    // sides. At 90x160 the shape is the clip's own, so contain has nothing to fill there and the
    // frame stays opaque.
    const struct {
        std::vector<std::string> fit;
        const char* size;
        bool bars;  // transparent columns at the sides
    } cases[] = {
        {{"--fit", "stretch"}, "320x180", false},
        {{"--fit", "contain"}, "320x180", true},
        {{"--fit", "cover"}, "320x180", false},
        {{}, "320x180", false},
        {{"--fit", "stretch"}, "90x160", false},  // the clip's own shape, smaller
        {{"--fit", "contain"}, "90x160", false},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE((c.fit.empty() ? std::string("default") : c.fit[1]) + " " + c.size);
        const std::string out = Path("fit" + std::to_string(run++) + ".mov");
        std::vector<std::string> args{"--input-only", "--input", Path("portrait.mp4"), "--size", c.size, "--out", out};
        args.insert(args.end(), c.fit.begin(), c.fit.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<ffglhost::MediaFrame> frames = Decode(out);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(std::to_string(frames[0].width) + "x" + std::to_string(frames[0].height), c.size);
        // Looks at the alpha of the first pixel in the middle row, which lies in the left bar
        // where there is one.
        EXPECT_EQ(frames[0].rgba[(frames[0].height / 2 * frames[0].width) * 4 + 3] == 0, c.bars);
        EXPECT_EQ(AllOpaque(frames[0].rgba), !c.bars);
    }
}

// An opaque grey PNG written a row at a time, so the test never holds it whole.
void WriteUniformPng(const std::string& path, int width, int height) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a value other than 0, which then fails the
    // assertion. The jump target has to be set before the first call that can fail.
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The lowest effort, run-length matching and no row filter: a picture of one colour shrinks to
    // very little anyway, and this keeps the time for 256 million pixels short.
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    // One row of 48000 bytes for the 16000-pixel picture is used for every line. As many rows have
    // to be written as the header promised, or png_write_end reports an error.
    const std::vector<uint8_t> row(static_cast<size_t>(width) * 3, 90);
    for (int y = 0; y < height; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

// A texture-sized picture is refused from its header; a huge one within the
// limit is scaled on the way in, with memory for a few of its rows only.
TEST_F(RenderTool, PicturesBeyondTheGLLimitAreRefusedAndHugeOnesScaledAsRead) {
    const std::vector<uint8_t> strip(16385 * 2 * 4, 200);
    ASSERT_TRUE(ffglhost::WritePngRGBA(Path("wide.png"), 16385, 2, strip.data(), false));
    const ToolResult refused = Run({"--plugin", kPassThrough, "--input", Path("wide.png"), "--out", Path("w.png")});
    // The strip is 16385 pixels wide, one beyond the limit of 16384 quoted in the message. The
    // refusal has to name the file and must not mention --size.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(Lines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find(Path("wide.png")), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("16385x2 is beyond this GL's limit of 16384 pixels (GL_MAX_TEXTURE_SIZE)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("--size"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Path("w.png")));

    // 16000 x 16000, one grey: 1 GB as RGBA, a few kilobytes as a file.
    WriteUniformPng(Path("huge.png"), 16000, 16000);
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    const ToolResult scaled = Run({"--plugin", kPassThrough, "--input", Path("huge.png"), "--size", "32x32", "--out",
                                   Path("small.png")});
    // For waited-for children ru_maxrss is the peak of the largest one so far, not a sum and not
    // this run alone, so a heavier child started earlier in the same process counts here too.
    // Linux gives it in kilobytes, which makes the bound 700 MB, against 16000 * 16000 * 4 bytes,
    // about 1 GB, for the decoded picture.
    getrusage(RUSAGE_CHILDREN, &after);
    ASSERT_EQ(scaled.exitCode, 0) << scaled.err;
    EXPECT_NE(scaled.err.find("it is scaled to 5760x5760 as it is read"), std::string::npos) << scaled.err;
    const ffglhost::MediaFrame picture = Decode(Path("small.png"))[0];
    // Scaling a picture of one colour has to return exactly that colour, so a filter whose weights
    // do not add up to one shows here.
    EXPECT_EQ(picture.rgba[0], 90);
    EXPECT_EQ(picture.rgba[3], 255);
    // Peak resident memory of the render, in kilobytes: the scaled picture
    // and its texture (about 500 MB with llvmpipe), not the 1 GB the file
    // holds decoded, let alone the copies a whole decode makes.
    EXPECT_LT(after.ru_maxrss, 700 * 1024);
}

// ---- which stream, where a seek lands, damaged files ----------------------------

// The frames of a folder the tool wrote, in order.
std::vector<ffglhost::MediaFrame> Frames(const std::string& folder) {
    return Decode(folder + "/frame_%04d.png");
}

// VP8 and VP9 keep alpha beside the picture, where only libvpx's decoders
// look; an H.264 stream that claims alpha (a tag any muxer can write) shows
// what a decoder that drops it gets: a note.
TEST_F(RenderTool, AlphaComesThroughWhereverTheFileHasIt) {
    // Alpha is 30 + 3 * X + Y, which at X = 63 and Y = 35 reaches 254 at the most. No pixel is
    // fully opaque, so a decoder that drops the alpha cannot go unnoticed.
    const std::string withAlpha =
        "color=s=64x36:r=10,format=yuva420p,geq=lum='40+X*2+Y':cb='128+X-Y':cr='100+2*Y':a='30+3*X+Y'";
    const struct {
        const char* name;
        std::vector<std::string> encode;
        const char* file;
        const char* decoder;  // FFmpeg's decoder that keeps the alpha; none: the file's alpha is lost
        const char* says;
    } cases[] = {
        {"VP9 WebM", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"}, "alpha9.webm", "libvpx-vp9", ""},
        {"VP8 WebM", {"-c:v", "libvpx", "-pix_fmt", "yuva420p", "-auto-alt-ref", "0"}, "alpha8.webm", "libvpx", ""},
        {"H.264 that claims alpha", {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata:s:v:0", "alpha_mode=1"},
         "claims.mkv", nullptr, "its alpha does not come through FFmpeg's h264 decoder, so the frames are opaque"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> encode{"-f", "lavfi", "-i", withAlpha, "-frames:v", "5"};
        encode.insert(encode.end(), c.encode.begin(), c.encode.end());
        encode.push_back(Path(c.file));
        Ffmpeg(dir_, encode);
        // Makes sure that the file does carry the tag before the tool is judged by it. The case of
        // the letters depends on the container and codec, so the text is brought to lower case and
        // then compared whole.
        const ToolResult tag = RunTool(kProbe, {"-v", "error", "-show_entries", "stream_tags=alpha_mode", "-of",
                                                "default=noprint_wrappers=1", Path(c.file)}, dir_);
        std::string written = tag.out;  // Matroska's own element for VP8 and VP9, a tag in capitals for others
        std::transform(written.begin(), written.end(), written.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(written, "tag:alpha_mode=1\n");
        const std::string out = Path("frames" + std::to_string(run));
        const ToolResult result = Run({"--plugin", kPassThrough, "--input", Path(c.file), "--out", out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, *c.says ? "ffgl-render: note: " + Path(c.file) + ": " + c.says + "\n" : "");
        const std::vector<ffglhost::MediaFrame> frames = Frames(out);
        ASSERT_EQ(frames.size(), 5u);
        // A row without a decoder expects opaque frames and the note, and has no reference to
        // compare with, so it ends here.
        if (!c.decoder) {
            EXPECT_TRUE(AllOpaque(frames[0].rgba));
            continue;
        }
        // FFmpeg's own decode, converted to RGBA the way the tool converts.
        const std::string reference = Path("ffmpeg" + std::to_string(run++));
        fs::create_directory(reference);
        // The decoder is named before -i so that it applies to the input. Numbering from 0 gives
        // the files the same names the tool uses, so both folders can be read through Frames().
        Ffmpeg(dir_, {"-c:v", c.decoder, "-i", Path(c.file), "-sws_flags", "bicubic+accurate_rnd+full_chroma_int",
                      "-pix_fmt", "rgba", "-start_number", "0", reference + "/frame_%04d.png"});
        const std::vector<ffglhost::MediaFrame> expected = Frames(reference);
        ASSERT_EQ(expected.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_FALSE(AllOpaque(frames[i].rgba));
            EXPECT_LE(Compare(frames[i].rgba, expected[i].rgba).max, 2) << "frame " << i;
        }
    }
}

// A proxy and the picture in one file, and a clip with a larger cover: the
// tool takes the stream FFmpeg's command line takes, and names it when there
// is a choice.
TEST_F(RenderTool, TheVideoStreamIsTheOneFFmpegTakesUnlessOneIsAsked) {
    const std::vector<std::string> twoSizes{"-f", "lavfi", "-i", "testsrc2=s=160x90:r=10", "-f", "lavfi", "-i",
                                            "testsrc2=s=640x360:r=10", "-frames:v", "2", "-map", "0", "-map", "1",
                                            "-c:v", "libx264"};
    // The two files differ in the flags of their streams only. In proxy.mkv the default flag is
    // cleared, so the larger picture, stream 1, is the one taken. In flagged.mkv stream 0 is
    // marked as default, and that outweighs its smaller size.
    std::vector<std::string> proxy = twoSizes, flagged = twoSizes;
    proxy.insert(proxy.end(), {"-disposition:v:0", "0", Path("proxy.mkv")});
    flagged.push_back(Path("flagged.mkv"));  // FFmpeg flags the first default
    Ffmpeg(dir_, proxy);
    Ffmpeg(dir_, flagged);
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=320x180", "-frames:v", "1", Path("cover.png")});
    // MP4 keeps cover art after the other streams: 0 video, 1 audio, 2 the cover.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=10", "-i", Path("cover.png"), "-f", "lavfi", "-i",
                  "sine", "-frames:v", "2", "-t", "0.2", "-map", "0", "-map", "1", "-map", "2", "-c:v:0", "libx264",
                  "-c:v:1", "png", "-disposition:v:1", "attached_pic", Path("cover.mp4")});
    const std::string proxyNote = "ffgl-render: note: " + Path("proxy.mkv") +
                                  " has video streams 0 (160x90 h264) and 1 (640x360 h264); taking 1, the one "
                                  "FFmpeg takes (--video-stream N takes another)\n";
    // The width tells which stream was rendered, as each stream in a file has its own. Some rows
    // give the whole of stderr, others a telling part of it. An index that does not exist, or that
    // belongs to audio, has to fail with a list of those that can be taken.
    const struct {
        std::string input;
        std::vector<std::string> extra;
        int exitCode;
        int width;  // of the frames rendered
        std::string says;  // all of stderr
    } cases[] = {
        {Path("proxy.mkv"), {}, 0, 640, proxyNote},
        {Path("flagged.mkv"), {}, 0, 160, "taking 0, the one FFmpeg takes"},
        {Path("cover.mp4"), {}, 0, 64, ""},
        {Path("proxy.mkv"), {"--video-stream", "0"}, 0, 160, ""},
        {Path("cover.mp4"), {"--video-stream", "2"}, 0, 320, ""},
        {Path("proxy.mkv"), {"--video-stream", "2"}, 1, 0,
         "ffgl-render: cannot read " + Path("proxy.mkv") +
             ": it has no stream 2; its video streams are 0 (160x90 h264) and 1 (640x360 h264)\n"},
        {Path("cover.mp4"), {"--video-stream", "1"}, 1, 0,
         ": its stream 1 is audio; its video streams are 0 (64x36 h264) and 2 (cover art)\n"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + (c.extra.empty() ? "" : " " + c.extra[1]));
        const std::string out = Path("first" + std::to_string(run++) + ".png");
        std::vector<std::string> args{"--plugin", kPassThrough, "--input", c.input, "--no-audio", "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        // An empty `says` would be found in any text, so this second check is what makes such a
        // row demand silence.
        EXPECT_EQ(result.err.empty(), c.says.empty()) << result.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        EXPECT_EQ(Decode(out)[0].width, c.width);
        // Where the tool chose for itself, ffmpeg is run on the same file with no -map and has to
        // come up with the same width. This guards the expected numbers as well: if ffmpeg chooses
        // differently one day, the test says so.
        if (c.extra.empty()) {
            Ffmpeg(dir_, {"-i", c.input, "-frames:v", "1", Path("ffmpeg.png")});
            EXPECT_EQ(Decode(Path("ffmpeg.png"))[0].width, c.width) << "FFmpeg took another stream";
        }
    }
}

// The carried audio is timed from the first frame of the stream rendered,
// not of another: a stream picked with --video-stream that starts later
// brings the audio from its own start.
TEST_F(RenderTool, AudioIsTimedFromTheVideoStreamRendered) {
    // Stream 0 from 0 s, stream 1 (smaller, so not FFmpeg's pick) from 0.5 s,
    // and a tone that starts at 0.5 s, silence before; Matroska keeps the
    // streams' own start times (MP4 would start both at 0).
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
                  "testsrc2=s=64x36:r=25:d=1.5", "-f", "lavfi", "-i",
                  "aevalsrc=if(gt(t\\,0.5)\\,sin(2*PI*440*t)\\,0):s=48000:d=2", "-map", "0", "-map", "1", "-map",
                  "2", "-c:v", "libx264", "-c:a", "aac", Path("late.mkv")});
    // Stream 1 starts at 0.5 s, so the sound has to be taken from 0.5 s on, where the tone begins.
    // Timed from stream 0 instead, the output would open with half a second of silence, longer
    // than the 0.3 s measured below.
    const ToolResult result = Run({"--plugin", kPassThrough, "--input", Path("late.mkv"), "--video-stream", "1",
                                   "--frames", "10", "--out", Path("late-out.mp4")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The first 0.3 s of the audio carried: the tone, not the silence before it.
    const ToolResult loudness = RunTool(
        kFFmpeg, {"-i", Path("late-out.mp4"), "-t", "0.3", "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"},
        dir_);
    ASSERT_EQ(loudness.exitCode, 0) << loudness.err;
    // volumedetect reports through ffmpeg's log at the info level, so this call goes without "-v
    // error" and the figure is read from stderr. The label is twelve characters long, hence the +
    // 12 to reach the number. A peak above -20 dB is the tone; silence lies far below that.
    const size_t at = loudness.err.find("max_volume: ");
    ASSERT_NE(at, std::string::npos) << loudness.err;
    EXPECT_GT(std::atof(loudness.err.c_str() + at + 12), -20.0) << loudness.err.substr(at, 40);
}

// The frame of `frames` a picture is closest to: which one FFmpeg gave.
size_t Closest(const std::vector<ffglhost::MediaFrame>& frames, const ffglhost::MediaFrame& picture) {
    // Goes by the mean difference over the whole picture. The comparison is strict, so of several
    // equally close frames the first is returned, and an empty list gives 0.
    size_t closest = 0;
    for (size_t i = 1; i < frames.size(); ++i)
        if (Compare(frames[i].rgba, picture.rgba).mean < Compare(frames[closest].rgba, picture.rgba).mean)
            closest = i;
    return closest;
}

// Three seconds at 10 frames a second, a keyframe every second, in each
// container the tool reads. A start on a keyframe, between keyframes and
// between frames must give the frames a decode from the start gives from
// there on (the first at or after the start), and the frame FFmpeg's -ss
// gives.
TEST_F(RenderTool, StartLandsOnTheFrameAskedForInEveryContainer) {
    const std::vector<std::string> h264{"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p"};
    // One row per container. The flag says whether ffmpeg's own seek can serve as a second
    // witness; the comparison with a full decode is made for all of them.
    const struct {
        const char* file;
        std::vector<std::string> encode;
        bool ffmpegExact;  // FFmpeg's own -ss lands on the frame asked for
    } containers[] = {
        {"clip.mp4", h264, true},
        {"clip.mov", h264, true},
        {"clip.mkv", h264, true},
        // FFmpeg seeks MPEG-TS by a search through the timestamps in its
        // bytes, and starts decoding at the first keyframe after where it
        // lands: its -ss is not frame-exact there.
        {"clip.ts", h264, false},
        // AVI has no presentation times; without B-frames the decode times are.
        {"clip.avi", {"-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p"}, true},
        {"clip.webm", {"-c:v", "libvpx-vp9", "-g", "10", "-deadline", "realtime"}, true},
    };
    int run = 0;
    for (const auto& container : containers) {
        SCOPED_TRACE(container.file);
        const std::string clip = Path(container.file);
        std::vector<std::string> encode{"-f", "lavfi", "-i", "testsrc=s=64x36:r=10", "-t", "3"};
        encode.insert(encode.end(), container.encode.begin(), container.encode.end());
        encode.push_back(clip);
        Ffmpeg(dir_, encode);
        const std::vector<ffglhost::MediaFrame> whole = Decode(clip);
        ASSERT_EQ(whole.size(), 30u);
        for (const char* start : {"0.5", "1", "1.5", "2", "2.35"}) {
            SCOPED_TRACE(std::string("--start ") + start);
            // Finds the first frame at or after the start, the rule the tool has to follow: 0.5 s
            // is frame 5, and 2.35 s falls between frames 23 and 24 and gives 24. The slack of
            // 1e-6 keeps a time like 1.4999999 from being taken as earlier than 1.5.
            size_t first = 0;
            while (first < whole.size() && whole[first].time < std::atof(start) - 1e-6)
                ++first;
            const std::string out = Path("frames" + std::to_string(run++));
            const ToolResult result = Run({"--input-only", "--input", clip, "--start", start, "--out", out});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::vector<ffglhost::MediaFrame> trimmed = Frames(out);
            // All frames from there to the end have to follow, 30 - 24 = 6 for a start at 2.35 s.
            // Together with the exact comparison below this catches a seek that lands one frame
            // off in either direction.
            ASSERT_EQ(trimmed.size(), whole.size() - first);
            for (size_t i = 0; i < trimmed.size(); ++i)
                EXPECT_EQ(Compare(trimmed[i].rgba, whole[first + i].rgba).max, 0) << "frame " << i;
            if (container.ffmpegExact) {
                // Placed before -i, -ss seeks in the input as the tool does. ffmpeg's picture may
                // differ by small conversion errors, so it is matched to the nearest frame and the
                // index is compared instead of the bytes.
                Ffmpeg(dir_, {"-ss", start, "-i", clip, "-frames:v", "1", Path("ss.png")});
                EXPECT_EQ(Closest(whole, Decode(Path("ss.png"))[0]), first);
            }
        }
    }
}

// Times (seconds from the first) of the frames FFmpeg's prober decodes.
std::vector<double> DecodedTimes(const std::string& path, const std::string& scratch) {
    // The prober's messages are silenced and its exit code is left unchecked, since it is run on
    // files damaged on purpose. The lines it still prints are the frames that can be decoded.
    const ToolResult result = RunTool(
        kProbe, {"-v", "quiet", "-select_streams", "v:0", "-show_entries", "frame=best_effort_timestamp_time", "-of",
                 "csv=p=0", path},
        scratch);
    std::vector<double> times;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            times.push_back(std::atof(line.c_str()));
    // Times are counted from the first frame, because a container such as MPEG-TS need not start
    // at zero. An empty list stays empty.
    const double first = times.empty() ? 0.0 : times.front();
    for (double& time : times)
        time -= first;
    return times;
}

// A noisy clip (every frame its own, about 3.6 kB each) damaged by the test:
// cut short, or 3,000 bytes of it overwritten. What decodes is rendered; a
// frame that does not is held from the one before, and the run says where.
TEST_F(RenderTool, DamagedFilesRenderWhatCanBeRead) {
    // faststart moves the MP4's index to the front, so the file that is cut at 60 percent still
    // has it and remains readable up to the cut. A frame rate of 10 over 3 s gives the 30 frames
    // the checks below count with.
    Ffmpeg(dir_, {"-f", "lavfi", "-i", "testsrc2=s=64x36:r=10,noise=alls=60:allf=t", "-t", "3", "-c:v", "libx264",
                  "-qp", "0", "-g", "10", "-pix_fmt", "yuv420p", "-movflags", "+faststart", Path("whole.mp4")});
    Ffmpeg(dir_, {"-i", Path("whole.mp4"), "-c", "copy", Path("whole.ts")});
    for (const std::string extension : {".mp4", ".ts"}) {
        const std::string whole = ReadWholeFile(Path("whole" + extension));
        std::ofstream(Path("cut" + extension), std::ios::binary) << whole.substr(0, whole.size() * 6 / 10);
        std::string garbled = whole;
        // The overwritten bytes come from a formula and not from a random source, so each run does
        // the same damage to the same place, the middle of the file.
        for (size_t i = 0; i < 3000; ++i)
            garbled[whole.size() / 2 + i] = static_cast<char>(i * 37 + 11);
        std::ofstream(Path("garbled" + extension), std::ios::binary) << garbled;
    }
    // `timeline` tells two kinds of damage apart. A cut file simply ends, so just the frames that
    // decode are written. A hole in the middle is bridged, so all 30 frames come out. With
    // --strict-decode the same hole stops the render with code 1.
    const struct {
        std::string input;
        std::vector<std::string> extra;
        int exitCode;
        bool timeline;  // the whole timeline is rendered, lost frames held
        std::string says;  // on stderr
    } cases[] = {
        {Path("cut.mp4"), {}, 0, false, "ffgl-render: warning: " + Path("cut.mp4") + " ends at "},
        {Path("garbled.mp4"), {}, 0, true, "ffgl-render: warning: " + Path("garbled.mp4") + ": "},
        {Path("garbled.ts"), {}, 0, true, "ffgl-render: warning: " + Path("garbled.ts") + ": "},
        {Path("garbled.mp4"), {"--strict-decode"}, 1, false, "ffgl-render: cannot read " + Path("garbled.mp4") +
                                                                 ": a frame does not decode"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input + (c.extra.empty() ? "" : " " + c.extra[0]));
        const std::string out = Path("frames" + std::to_string(run++));
        std::vector<std::string> args{"--input-only", "--input", c.input, "--out", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        const std::vector<double> decoded = DecodedTimes(c.input, dir_);
        const std::vector<ffglhost::MediaFrame> frames = Frames(out);
        // Checks the setup first: if the damage left all 30 frames decodable, everything below
        // would pass without testing anything.
        ASSERT_LT(decoded.size(), 30u) << "the damage left every frame";
        if (c.exitCode != 0) {
            // Complete frames are kept: those before the first lost one.
            size_t kept = 0;
            // Counts the frames up to the first gap: decoded[kept] has to stand at kept / 10
            // seconds. If times 0.0, 0.1, 0.2 and 0.4 decode, the count stops at 3, and three
            // files have to be in the folder.
            while (kept < decoded.size() && std::abs(decoded[kept] - kept / 10.0) < 1e-3)
                ++kept;
            EXPECT_EQ(frames.size(), kept);
            continue;
        }
        EXPECT_EQ(frames.size(), c.timeline ? 30u : decoded.size());
        // A frame FFmpeg does not decode is the one before it, held.
        std::string held;
        // Starts at 1, since frame 0 has no frame before it to hold. A frame counts as lost when
        // no decoded time lies within a millisecond of i / 10.
        for (size_t i = 1; i < frames.size(); ++i) {
            const bool lost = std::none_of(decoded.begin(), decoded.end(), [&](double t) {
                return std::abs(t - i / 10.0) < 1e-3;
            });
            if (!lost)
                continue;
            EXPECT_EQ(frames[i].rgba, frames[i - 1].rgba) << "frame " << i;
            // Builds the list of times as the warning has to print it, from whole numbers to avoid
            // rounding: 17 gives "1.7 s" and 20 gives "2.0 s", joined by commas. The comparison
            // then proves that the message names every held frame and no other.
            held += (held.empty() ? "" : ", ") + std::to_string(i / 10) + "." + std::to_string(i % 10) + " s";
        }
        if (c.timeline) {
            EXPECT_NE(result.err.find("; the frame before is held at " + held + " (--strict-decode stops there"),
                      std::string::npos)
                << result.err;
        }
    }
}

// ---- parameters as files ---------------------------------------------------------

nlohmann::json ReadJson(const std::string& path) {
    // With the last argument false a syntax error does not throw but gives a discarded value.
    // Callers test is_discarded() and can then print the file's text with the failure.
    return nlohmann::json::parse(ReadWholeFile(path), nullptr, false);
}

TEST_F(RenderTool, ListAsJsonGivesScriptsTheWholeTable) {
    const ToolResult result = Run({"--plugin", kEffect, "--list", "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json listing = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(listing.is_discarded()) << "standard output is one JSON document:\n" << result.out;
    EXPECT_EQ(listing["plugin"]["id"], "QEL6");
    EXPECT_EQ(listing["plugin"]["name"], "Vire Quillorine");
    EXPECT_EQ(listing["plugin"]["type"], "effect");
    EXPECT_EQ(listing["plugin"]["version"], "1.0");
    const nlohmann::json& parameters = listing["parameters"];
    // The count and the positions 0, 15 and 19 are tied to the plugin's own table, so a parameter
    // added to it changes this test. Every entry has to carry the common keys; min and max belong
    // to the numeric ones, while options have labels and indices instead.
    ASSERT_EQ(parameters.size(), 22u);
    for (const nlohmann::json& p : parameters)
        for (const char* key : {"index", "name", "display_name", "group", "type", "default"})
            EXPECT_TRUE(p.contains(key)) << key << " in " << p.dump();
    const nlohmann::json& amp = parameters[0];
    EXPECT_EQ(amp["name"], "Amp");
    EXPECT_EQ(amp["type"], "standard");
    EXPECT_EQ(amp["default"], 0.5);
    EXPECT_EQ(amp["min"], 0.0);
    EXPECT_EQ(amp["max"], 1.0);
    const nlohmann::json& material = parameters[15];
    EXPECT_EQ(material["name"], "Material");
    EXPECT_EQ(material["display_name"], "Material");
    EXPECT_EQ(material["type"], "option");
    EXPECT_EQ(material["default_label"], "None");
    EXPECT_FALSE(material.contains("min"));
    ASSERT_EQ(material["options"].size(), 12u);
    EXPECT_EQ(material["options"][9]["label"], "Sparks");
    EXPECT_EQ(material["options"][9]["index"], 9);
    EXPECT_EQ(parameters[19]["display_name"], "Mask Source");

    const ToolResult alone = Run({"--plugin", kEffect, "--json"});
    EXPECT_EQ(alone.exitCode, 2);
    EXPECT_NE(alone.err.find("--json goes with --list"), std::string::npos) << alone.err;
}

TEST_F(RenderTool, PresetsSaveWhatTheCommandLineSetAndALaterSetWins) {
    // The names are typed loosely here and stored in the plugin's own form: "amp" as "Amp", "Mask
    // Source" as "Mask_Source", and the label "Alpha" in full. Only the four parameters that were
    // set may be in the file, so loading it leaves the others alone.
    const ToolResult saved = Run({"--plugin", kEffect, "--list", "--set", "amp=0.8", "--set", "Material=Sparks",
                                  "--set", "Split=0.2@0,1@2.5", "--set", "Mask Source=Alpha", "--save-preset",
                                  Path("look.json")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    EXPECT_FALSE(fs::exists(Path("look.json.partial")));
    const nlohmann::json look = ReadJson(Path("look.json"));
    ASSERT_FALSE(look.is_discarded()) << ReadWholeFile(Path("look.json"));
    EXPECT_EQ(look["plugin"]["id"], "QEL6");
    const nlohmann::json expected = nlohmann::json::parse(R"json({
        "Amp": 0.8, "Material": "Sparks", "Mask_Source": "Alpha (ZozAvuda)",
        "Split": [{"time": 0.0, "value": 0.2}, {"time": 2.5, "value": 1.0}]})json");
    EXPECT_EQ(look["parameters"], expected) << look.dump(2);

    // Loaded again with one value changed on the command line, saved as another.
    const ToolResult again = Run({"--plugin", kEffect, "--list", "--preset", Path("look.json"), "--set",
                                  "Amp=0.3", "--set", "Split=0.5", "--save-preset", Path("look-2.json")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The later --set replaces a value as a whole: Split turns from a list of two keyframes into
    // the plain number 0.5 and keeps nothing of the old curve. Material and Mask_Source pass
    // through from the loaded preset unchanged.
    nlohmann::json changed = expected;
    changed["Amp"] = 0.3;
    changed["Split"] = 0.5;
    EXPECT_EQ(ReadJson(Path("look-2.json"))["parameters"], changed) << ReadWholeFile(Path("look-2.json"));

    // A preset is a user's file like any output: kept unless -y, and never
    // written over the preset being read.
    const std::string before = ReadWholeFile(Path("look.json"));
    // The order of the rows matters. The first has to be refused while look-2.json exists, the
    // second shows that -y does not allow writing over the preset being read, and only the third
    // writes, which is why Amp is found as 0.1 at the end.
    const struct {
        std::vector<std::string> extra;
        int exitCode;
        const char* says;
    } guarded[] = {
        {{"--save-preset", Path("look-2.json")}, 1, "look-2.json already exists; -y (--overwrite) replaces it"},
        {{"--save-preset", Path("look.json"), "-y"}, 1, "is the --preset file; save under another name"},
        {{"--save-preset", Path("look-2.json"), "-y"}, 0, ""},
    };
    for (const auto& c : guarded) {
        std::vector<std::string> args{"--plugin", kEffect, "--list", "--preset", Path("look.json"), "--set", "Amp=0.1"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ToolResult result = Run(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
    EXPECT_EQ(ReadWholeFile(Path("look.json")), before);
    EXPECT_EQ(ReadJson(Path("look-2.json"))["parameters"]["Amp"], 0.1);
}

// Level paints the pass-through plugin grey: the frames show what was sent.
TEST_F(RenderTool, PresetKeyframesDriveTheRenderUntilASetReplacesThem) {
    std::ofstream(Path("sweep.json")) << R"({"parameters": {"Level": [{"time": 0, "value": 0.2},
                                                                      {"time": 0.8, "value": 1}]}})";
    for (const bool overridden : {false, true}) {
        SCOPED_TRACE(overridden ? "with --set Level=0.25" : "preset alone");
        const std::string out = Path(overridden ? "fixed" : "swept");
        std::vector<std::string> args{"--plugin", kPassThrough, "--fps", "10", "--frames", "10", "--size", "8x8",
                                      "--preset", Path("sweep.json"), "--out", out};
        if (overridden)
            args.insert(args.end(), {"--set", "Level=0.25"});
        const ToolResult result = Run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<ffglhost::MediaFrame> frames = Decode(out + "/frame_%04d.png");
        ASSERT_EQ(frames.size(), 10u);
        for (size_t i = 0; i < frames.size(); ++i) {
            const double time = i / 10.0;
            // The curve rises by 0.8 in 0.8 s, so the level is 0.2 + time until it reaches 1.0 at
            // 0.8 s: frame 5 has 0.7 and a grey of about 178. With --set the level is 0.25
            // throughout, a grey of about 64, even in the frames where the preset had keyframes.
            const double level = overridden ? 0.25 : time >= 0.8 ? 1.0 : 0.2 + time;
            EXPECT_NEAR(frames[i].rgba[0], 255.0 * level, 1.0) << "frame " << i;
        }
    }
}

TEST_F(RenderTool, BadPresetsAreRefusedInOneLine) {
    // The rows go from the outside in: no file, no JSON, the wrong outer shape, the wrong shape of
    // a value, an unknown name, a value out of range. A null text means that the file is not
    // created at all.
    const struct {
        const char* name;
        const char* text;  // null: no file
        const char* says;
    } cases[] = {
        {"missing.json", nullptr, "cannot read preset"},
        {"broken.json", R"({"parameters": {"Level": 0.5,}})", "is not JSON: "},
        {"list.json", R"([0.5])", "wants an object with \"parameters\""},
        {"object.json", R"({"parameters": {"Level": {"v": 1}}})", "\"Level\" wants a number, a text"},
        {"keys.json", R"({"parameters": {"Level": [{"value": 1}]}})", "\"Level\" wants a number"},
        {"unknown.json", R"({"parameters": {"Levle": 0.5}})", "unknown parameter 'Levle'; did you mean 'Level'?"},
        {"range.json", R"({"parameters": {"Level": 7}})", "Level=7 is outside its range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text)
            std::ofstream(Path(c.name)) << c.text;
        // The command also asks for a render and a saved preset, so the checks for missing outputs
        // prove that a bad preset stops the tool before it writes either of them.
        const ToolResult result = Run({"--plugin", kPassThrough, "--preset", Path(c.name), "--frames", "1",
                                       "--save-preset", Path("saved.json"), "--out", Path("frames")});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_EQ(Lines(result.err), 1) << result.err;
        EXPECT_FALSE(fs::exists(Path("frames")));
        EXPECT_FALSE(fs::exists(Path("saved.json")));
    }
}

// Keeps the order and the repeated keys that a map would lose, since each block of the report has
// the same keys. A line without '=' becomes a key with an empty value, which the caller then
// rejects as malformed.
std::vector<std::pair<std::string, std::string>> KeyValues(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        pairs.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    }
    return pairs;
}

TEST_F(RenderTool, ProgressGoesToScriptsAsKeyValueBlocks) {
    for (const bool toStdout : {true, false}) {
        SCOPED_TRACE(toStdout ? "--progress -" : "--progress FILE");
        const std::string target = toStdout ? "-" : Path("progress.txt");
        const ToolResult result = Run({"--plugin", kPassThrough, "--frames", "6", "--fps", "25", "--size", "8x8",
                                       "--progress", target, "--out", Path("frames")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // With "-" the report takes over stdout, and otherwise it is read from the file. The line
        // for people has to be in the other place: on stderr in the first case, on stdout in the
        // second.
        const std::string report = toStdout ? result.out : ReadWholeFile(target);
        const auto pairs = KeyValues(report);
        ASSERT_FALSE(pairs.empty());
        for (const auto& [key, value] : pairs)
            EXPECT_FALSE(key.empty() || value.empty() || key.find(' ') != std::string::npos)
                << "not a key=value line: " << key << value;
        // The last block: the whole render.
        std::map<std::string, std::string> last;
        // Walks back from the end to collect the last block. A block ends with its "progress"
        // line, so the first one met belongs to it and the next one met already closes the block
        // before. The test for an empty map is what lets that first line through.
        for (auto pair = pairs.rbegin(); pair != pairs.rend() && (last.empty() || pair->first != "progress"); ++pair)
            last.insert(*pair);
        EXPECT_EQ(last["progress"], "end");
        EXPECT_EQ(last["frame"], "6");
        EXPECT_EQ(last["total_frames"], "6");
        // Six frames at 25 fps last 6 / 25 = 0.24 s, which is 240000 microseconds here and
        // 00:00:00.240000 in the clock form.
        EXPECT_EQ(last["out_time_us"], "240000");
        EXPECT_EQ(last["out_time"], "00:00:00.240000");
        EXPECT_TRUE(last.count("fps") && last.count("speed"));
        EXPECT_EQ(pairs.front().first, "frame");
        // The lines for people move out of a report's way.
        const std::string& people = toStdout ? result.err : result.out;
        EXPECT_NE(people.find("wrote 6 frames"), std::string::npos) << people;
        // The second round writes to the same folder and would be refused if the six frames of the
        // first were still in it.
        fs::remove_all(Path("frames"));
    }
}

// ---- progress -------------------------------------------------------------------

TEST_F(RenderTool, ProgressLineOnlyOnATerminalAndNotWhenQuiet) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "default");
        // A pseudo-terminal gives the tool a real terminal to find, which a pipe or file would not
        // be. The test holds the master side and reads there what the tool wrote to the other.
        // O_NOCTTY keeps either side from becoming the test's own controlling terminal.
        const int master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
        ASSERT_GE(terminal, 0);
        std::vector<std::string> args{"--input-only", "--frames", "3", "--out", Path(quiet ? "quiet" : "shown")};
        if (quiet)
            args.push_back("--quiet");
        const ToolResult result = RunTool(kTool, args, dir_, terminal);
        close(terminal);
        std::string shown;
        char buffer[512];
        // The tool has ended by now, so all it wrote is waiting. Without blocking, the loop takes
        // what is there and ends on the first read that returns nothing or an error, instead of
        // waiting for a terminal that nobody writes to any more.
        fcntl(master, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
            shown.append(buffer, static_cast<size_t>(n));
        close(master);
        EXPECT_EQ(result.exitCode, 0);
        // Two flags are compared, so the progress line has to be there by default and absent with
        // --quiet. The next check does the same for stdout, which --quiet leaves completely empty.
        EXPECT_EQ(shown.find("frame 3 of 3") != std::string::npos, !quiet) << shown;
        EXPECT_EQ(result.out.empty(), quiet) << result.out;
    }
}

// A render that never ends on its own: its first stdout line must reach a
// pipe at once, and a closed terminal (SIGHUP), Ctrl-C or SIGTERM must stop it
// with 128 + the signal and no file, partial or not.
TEST_F(RenderTool, StdoutLinesArriveWhileRunningAndSignalsStopCleanly) {
    for (const int signal : {SIGHUP, SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child the pipe's writing end becomes stdout and the reading end is closed. stdout
        // is then not a terminal, the situation in which C and C++ streams normally hold lines
        // back until a buffer is full, so the tool has to flush on its own.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string out = Path("endless.mov");
        const pid_t pid =
            StartTool(kTool, {"--plugin", kPassThrough, "--size", "8x8", "--frames", "16777216", "--out", out}, &actions);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_GT(pid, 0);
        // The parent gives up its copy of the writing end. Otherwise a child that died early would
        // leave the pipe open, and the test could not tell its end from silence.
        close(pipeFds[1]);

        pollfd ready{pipeFds[0], POLLIN, 0};
        // Twenty seconds is the limit for the first line. The buffer is zeroed and one byte is
        // held back from the read, so the text is terminated whatever arrives.
        const bool arrived = poll(&ready, 1, 20000) == 1;
        char buffer[256] = {};
        const ssize_t n = arrived ? read(pipeFds[0], buffer, sizeof buffer - 1) : 0;
        // The signal is sent even when no line came, because the render of 16777216 frames would
        // otherwise keep waitpid waiting.
        kill(pid, signal);
        int status = 0;
        waitpid(pid, &status, 0);
        close(pipeFds[0]);
        EXPECT_TRUE(arrived && n > 0 && std::string(buffer).rfind("plugin: ", 0) == 0) << buffer;
        // The process has to end through its own exit, 129 for SIGHUP, 130 for SIGINT and 143 for
        // SIGTERM. One that is killed by the signal reports WIFSIGNALED instead and fails, as it
        // had no chance to remove its partial file.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + signal) << "status " << status;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_TRUE(NoPartialFiles(dir_));
    }
}

// A stop while a folder is written: the frames written so far are whole, and
// the message says they are kept.
TEST_F(RenderTool, AStopKeepsAFoldersCompleteFramesAndSaysSo) {
    const std::string out = Path("frames");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stderr goes to a file, which needs no reader while the tool runs and can be compared whole
    // afterwards.
    posix_spawn_file_actions_addopen(&actions, 2, Path("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = StartTool(kTool, {"--input-only", "--size", "8x8", "--frames", "16777216", "--out", out}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(pid, 0);
    // Until the second frame is there, for twenty seconds at the most.
    for (int wait = 0; wait < 2000 && !fs::exists(out + "/frame_0001.png"); ++wait)
        usleep(10000);
    // Sent after the second frame has appeared or the time has run out. Waiting for the process to
    // end comes before the count, so no frame can be added between counting the files and reading
    // the message.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "status " << status;
    const size_t kept = Entries(out).size();
    ASSERT_GE(kept, 2u);
    const std::string says = ReadWholeFile(Path("stderr.txt"));
    // The number in the message has to be the number of files in the folder, twice in the same
    // sentence. Decoding the folder then shows that each counted file is a whole picture, the last
    // one included.
    EXPECT_EQ(says, "ffgl-render: stopped by SIGTERM after " + std::to_string(kept) + " frames; the " +
                        std::to_string(kept) + " complete frames in " + out + " are kept\n");
    EXPECT_EQ(Decode(out + "/frame_%04d.png").size(), kept);
    EXPECT_TRUE(NoPartialFiles(dir_));
}

}  // namespace
