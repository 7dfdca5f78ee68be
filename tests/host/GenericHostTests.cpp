// ffgl-render as a generic FFGL host: the order it calls a plugin in, read
// from the fake plugin's call log, and the inputs it gives each plugin type:
// none to a source, two to a mixer (tests/effects/source, tests/effects/mixer).

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "host/media/MediaReader.h"
#include "host/media/Png.h"
#include "sdk/FFGLTypes.h"

namespace fs = std::filesystem;

namespace {

// These paths are compiled in by the build. The fake plugin records how it is called; the effect,
// the source and the mixer are there for the inputs their types take.
const std::string kTool = FFGL_RENDER_PATH;
const std::string kFake = FAKE_PLUGIN_PATH;
const std::string kEffect = VQ_PLUGIN_PATH;
const std::string kSource = VQ_SOURCE_PLUGIN_PATH;
const std::string kMixer = VQ_MIXER_PLUGIN_PATH;

struct LoggedCall {
    FFUInt32 code;
    bool instance;
    std::string rest;  // host info: name and version
};

// Turns the fake plugin's log into calls, in the order they were written. A line holds the code,
// then the word "instance" or another word, then optional text: in "5 instance ffgl-render 1.1"
// the code is 5, `instance` is true and `rest` is "ffgl-render 1.1".
std::vector<LoggedCall> ReadCallLog(const std::string& path) {
    std::vector<LoggedCall> calls;
    std::istringstream lines(ReadWholeFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        LoggedCall call{};
        std::string instance;
        words >> call.code >> instance;
        call.instance = instance == "instance";
        std::getline(words, call.rest);
        // Reading words stops at the blank before the text, so the remainder starts with that
        // blank. Just the one is dropped; further blanks belong to the text.
        if (!call.rest.empty() && call.rest.front() == ' ')
            call.rest.erase(0, 1);
        calls.push_back(call);
    }
    return calls;
}

// Gives calls.size() when the code was never called. The order checks rest on this: a result below
// the size means the call happened, and a missing call counts as later than those that did.
size_t FirstOf(const std::vector<LoggedCall>& calls, FFUInt32 code) {
    const auto found = std::find_if(calls.begin(), calls.end(), [&](const LoggedCall& c) { return c.code == code; });
    return static_cast<size_t>(found - calls.begin());
}

class GenericHost : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/ffgl-generic-host.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // The variable is set in the test process and would otherwise reach tools started by later
        // tests, naming a log in a folder that is gone.
        unsetenv("FAKE_PLUGIN_CALL_LOG");
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }
    ToolResult Run(const std::vector<std::string>& args) const { return RunTool(kTool, args, dir_); }

    // An opaque still of one colour.
    std::string Still(const std::string& name, int width, int height, uint8_t r, uint8_t g, uint8_t b) const {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < width * height; ++i)
            rgba.insert(rgba.end(), {r, g, b, 255});
        std::string error;
        // EXPECT, because a gtest ASSERT cannot return from a function that has a result; the path
        // comes back even when writing failed.
        EXPECT_TRUE(ffglhost::WritePngRGBA(Path(name), width, height, rgba.data(), false, &error)) << error;
        return Path(name);
    }

    std::string dir_;
};

// Every frame of a rendered folder, premultiplied, row 0 at the bottom.
std::vector<ffglhost::MediaFrame> ReadFrames(const std::string& folder) {
    std::string error;
    auto reader = ffglhost::MediaReader::Open(folder + "/frame_%04d.png", 30.0, &error);
    EXPECT_TRUE(reader) << error;
    std::vector<ffglhost::MediaFrame> frames;
    ffglhost::MediaFrame frame;
    // The reader may be null here, since the EXPECT above does not return. Next gives false at the
    // end and on failure alike, so the error text checked below tells the two apart.
    while (reader && reader->Next(frame, &error))
        frames.push_back(frame);
    EXPECT_EQ(error, "");
    return frames;
}

// As published hosts do: initialise first, identity and parameters after it,
// host info to the instance once it exists, deinitialise last, whatever the
// run did, usage errors included.
TEST_F(GenericHost, CallsThePluginInThePublishedOrder) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        bool instantiates;
    } runs[] = {
        {"render", {"--frames", "2", "--size", "16x8", "--out", Path("frames")}, 0, true},
        {"list", {"--list"}, 0, true},
        {"bad --set", {"--set", "Nothing=1"}, 2, false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.what);
        const std::string log = Path(std::string(run.what) + ".log");
        // The tool inherits this variable, and the fake plugin loaded into it logs there. One log
        // per run keeps the calls of different runs apart.
        setenv("FAKE_PLUGIN_CALL_LOG", log.c_str(), 1);
        std::vector<std::string> args{"--plugin", kFake, "--quiet"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const ToolResult result = RunTool(kTool, args, dir_);
        EXPECT_EQ(result.exitCode, run.exitCode) << result.err;

        const std::vector<LoggedCall> calls = ReadCallLog(log);
        // front() and back() below need a list that is not empty; two is the least a run can log,
        // one initialise and one deinitialise.
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls.front().code, ffgl::kInitialise);
        EXPECT_EQ(calls.back().code, ffgl::kDeinitialise);
        if (!run.instantiates) {
            // A bad --set is found with the plugin already initialised but before an instance
            // exists, so the code must be absent, which FirstOf reports as the size.
            EXPECT_EQ(FirstOf(calls, ffgl::kInstantiateGL), calls.size());
            continue;
        }
        const size_t instantiate = FirstOf(calls, ffgl::kInstantiateGL), hostInfo = FirstOf(calls, ffgl::kSetHostInfo);
        ASSERT_LT(hostInfo, calls.size()) << "no host info";
        EXPECT_EQ(hostInfo, instantiate + 1) << "host info follows the instance's making";
        EXPECT_TRUE(calls[hostInfo].instance);
        EXPECT_EQ(calls[hostInfo].rest, "ffgl-render 1.1");
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const LoggedCall& c) { return c.code == ffgl::kSetHostInfo; }), 1);
        // A listing need not draw: with no process call FirstOf gives the size, and the comparison
        // still holds.
        EXPECT_LT(hostInfo, FirstOf(calls, ffgl::kProcessOpenGL));
        // An instance never released would give calls.size() and fail here, as would a release
        // logged as the last call, where only deinitialise may stand.
        EXPECT_LT(FirstOf(calls, ffgl::kDeinstantiateGL), calls.size() - 1);
    }
}

TEST_F(GenericHost, InputsMustBeWhatThePluginsTypeTakes) {
    const std::string still = Still("still.png", 4, 4, 10, 20, 30);
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--plugin", kSource, "--input", still}, "the plugin is a source"},
        {{"--plugin", kMixer}, "give it two inputs, --input A --input B"},
        {{"--plugin", kMixer, "--input", still}, "give it two inputs"},
        {{"--plugin", kEffect, "--input", still, "--input", still}, "two --input are for a mixer"},
        {{"--plugin", kMixer, "--input", still, "--input", still, "--input", still}, "at most two --input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const ToolResult result = Run(c.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    }
}

TEST_F(GenericHost, ASourceRendersWithoutAnInput) {
    const ToolResult result =
        Run({"--plugin", kSource, "--frames", "2", "--size", "16x8", "--set", "Level=1", "--out", Path("out")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("type 1 (source)"), std::string::npos) << result.out;
    const ToolResult listing = Run({"--plugin", kSource, "--list", "--json"});
    ASSERT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_NE(listing.out.find("\"type\": \"source\""), std::string::npos) << listing.out;
    const std::vector<ffglhost::MediaFrame> frames = ReadFrames(Path("out"));
    ASSERT_EQ(frames.size(), 2u);
    const ffglhost::MediaFrame& frame = frames[1];
    ASSERT_EQ(frame.width, 16);
    ASSERT_EQ(frame.height, 8);
    // Its own picture: red across, green up, blue the Level set.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Rows run from the bottom, so green rises with y. A pixel has the value at its
            // centre: x = 0 gives 0.5 / 16 * 255 = 8.0 and x = 15 gives 247.0. The tolerance of 1
            // leaves room for rounding to 8 bits.
            const uint8_t* p = &frame.rgba[size_t(y * 16 + x) * 4];
            EXPECT_NEAR(p[0], (x + 0.5) / 16 * 255, 1.0) << x << "," << y;
            EXPECT_NEAR(p[1], (y + 0.5) / 8 * 255, 1.0) << x << "," << y;
            EXPECT_EQ(p[2], 255) << x << "," << y;
        }
}

// The first input times the render; the second, shorter and smaller, is shown
// at the first's times and holds its last frame.
TEST_F(GenericHost, AMixerGetsTwoInputsTheSecondAtTheFirstsTimes) {
    for (int i = 0; i < 4; ++i)
        Still("a_000" + std::to_string(i) + ".png", 16, 8, 90, 90, 90);
    Still("b_0000.png", 6, 3, 250, 0, 0);
    Still("b_0001.png", 6, 3, 0, 250, 0);
    const ToolResult result = Run({"--plugin", kMixer, "--input", Path("a_%04d.png"), "--input", Path("b_%04d.png"),
                                   "--set", "Mix=1", "--out", Path("out")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<ffglhost::MediaFrame> frames = ReadFrames(Path("out"));
    ASSERT_EQ(frames.size(), 4u);
    // Output frame 0 shows the second input's red picture, frames 1 to 3 its green one, held after
    // it ends. Green is what red leaves of 250, so red 0 expects green 250. The first input's grey
    // of 90 must not show, as Mix is 1.
    const int expectedRed[] = {250, 0, 0, 0};
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(frames[i].width, 16);
        ASSERT_EQ(frames[i].height, 8);
        // Column 8 of row 4, at byte 288. The 6x3 pictures are one flat colour, so scaling them to
        // 16x8 leaves the centre's value as written.
        const uint8_t* centre = &frames[i].rgba[size_t(4 * 16 + 8) * 4];
        EXPECT_EQ(centre[0], expectedRed[i]);
        EXPECT_EQ(centre[1], 250 - expectedRed[i]);
        EXPECT_EQ(centre[3], 255);
    }
}

}  // namespace
