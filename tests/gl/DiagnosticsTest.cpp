// The performance log and pass timing on a real context. In-process effects
// run on an injected monotonic clock and candidate folders in a temporary
// tree, so the 3-second switch check and the 5-second window play out in a
// few frames; pass timing in-process is switched through its test seam, and
// the real load-time switch is exercised through the plugin and ffgl-render.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "PluginSession.h"
#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfLog.h"
#include "diagnostics/TimestampRing.h"
#include "host/core/GLNameCensus.h"
#include "host/core/GLStateSnapshot.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "support/TestEffects.h"
#include "support/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using ffglhost::GLNameCensus;
using diagnostics::Pass;
using ffglhost::GLObjectKind;

int64_t gFakeNanoseconds = 0;
int64_t FakeClock() { return gFakeNanoseconds; }

using vqtest::ScopedEnvironment;

class TempTree {
public:
    TempTree() {
        char pattern[] = "/tmp/vq-diag-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempTree() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::vector<std::string> FileLines(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> QueriesAdded(const GLNameCensus& before) {
    std::vector<std::string> added;
    const GLNameCensus after = GLNameCensus::Capture();
    for (unsigned name : after.names(GLObjectKind::Query))
        if (!before.Contains(GLObjectKind::Query, name)) added.push_back("query " + std::to_string(name));
    return added;
}

// A test effect whose frames run at chosen monotonic times; every frame must
// hand the GL state back exactly as the host framebuffer's binding left it.
class TimedRun {
public:
    TimedRun(int width, int height)
        : pixels_(vqtest::SolidPixels(width, height, 90, 120, 150, 255)),
          input_(ffglhost::InputTexture::Create(pixels_.data(), width, height)),
          output_(ffglhost::HostFramebuffer::Create(width, height)) {
        const FFGLViewportStruct viewport{0, 0, uint32_t(width), uint32_t(height)};
        ready_ = effect_.InitGL(&viewport) == ffgl::kSuccess;
    }
    ~TimedRun() {
        effect_.DeInitGL();
        output_.Release();
        input_.Release();
    }
    TimedRun(const TimedRun&) = delete;
    TimedRun& operator=(const TimedRun&) = delete;

    bool ready() const { return ready_; }

    void FrameAt(double seconds) {
        gFakeNanoseconds = int64_t(seconds * 1e9);
        effect_.SetTime(seconds);
        FFGLTextureStruct texture = input_.descriptor();
        FFGLTextureStruct* inputs[] = {&texture};
        ProcessOpenGLStruct process{1, inputs, output_.fbo()};
        output_.Bind();
        const ffglhost::GLStateSnapshot before = ffglhost::GLStateSnapshot::Capture();
        EXPECT_EQ(effect_.ProcessOpenGL(&process), ffgl::kSuccess) << "at " << seconds;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "at " << seconds;
        for (const std::string& change : before.Differences(ffglhost::GLStateSnapshot::Capture()))
            ADD_FAILURE() << "frame at " << seconds << " s left " << change;
        ffglhost::HostFramebuffer::Unbind();
    }

    const diagnostics::PerfStats& perf() const { return effect_.perfState(); }

private:
    std::vector<uint8_t> pixels_;
    ffglhost::InputTexture input_;
    ffglhost::HostFramebuffer output_;
    vqtest::TestEffect effect_;
    bool ready_ = false;
};

// ---- performance log -----------------------------------------------------

class PerfLog : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::SharedContext();
        for (const char* name : {"one", "two", "three"}) {
            const std::string folder = tree.path() + "/" + name + "/RidER/";
            fs::create_directories(folder);
            candidates.push_back(folder);
        }
        UseFolders(candidates);
        diagnostics::SetPerfClockForTesting(FakeClock);
        diagnostics::ResetPerfSwitchForTesting();
        // What the plugin entry hands down at load; these effects run without it.
        diagnostics::SetPerfPluginName("Vire Quillorine");
    }
    void TearDown() override {
        diagnostics::SetPerfFoldersForTesting(std::nullopt);
        diagnostics::SetPerfClockForTesting(nullptr);
        diagnostics::ResetPerfSwitchForTesting();
    }

    static void UseFolders(const std::vector<std::string>& folders) {
        diagnostics::SetPerfFoldersForTesting(folders);
        diagnostics::ResetPerfSwitchForTesting();
    }
    void Mark(size_t folder) { std::ofstream(candidates[folder] + "perf_on").put('\n'); }
    void Unmark(size_t folder) { fs::remove(candidates[folder] + "perf_on"); }
    std::vector<std::string> Log(size_t folder) const { return FileLines(candidates[folder] + "perf.log"); }

    TempTree tree;
    ScopedEnvironment noVariable{"FX_PERF", nullptr};
    std::vector<std::string> candidates;
};

TEST_F(PerfLog, OffWithoutTheVariableOrAMarker) {
    const GLNameCensus before = GLNameCensus::Capture();
    {
        TimedRun run(32, 18);
        ASSERT_TRUE(run.ready());
        for (double t = 100.0; t <= 109.0; t += 3.0) run.FrameAt(t);
        EXPECT_FALSE(run.perf().active);
        EXPECT_FALSE(run.perf().gpuStamps.made());
        EXPECT_TRUE(QueriesAdded(before).empty());
    }
    for (const std::string& folder : candidates) EXPECT_FALSE(fs::exists(folder + "perf.log")) << folder;
}

TEST_F(PerfLog, MarkerTurnsLoggingOnAndOffWhileFramesRun) {
    TimedRun run(32, 18);
    ASSERT_TRUE(run.ready());
    run.FrameAt(100.0);
    EXPECT_FALSE(run.perf().active);

    Mark(1);
    run.FrameAt(102.9);
    EXPECT_FALSE(run.perf().active) << "the switch is re-read every 3 s, not every frame";
    run.FrameAt(103.0);
    ASSERT_TRUE(run.perf().active);
    EXPECT_EQ(run.perf().folder, candidates[1]);
    run.FrameAt(105.0);
    run.FrameAt(107.9);
    EXPECT_TRUE(Log(1).empty()) << "the first line comes 5 s after logging starts";
    run.FrameAt(108.0);
    const std::vector<std::string> first = Log(1);
    ASSERT_EQ(first.size(), 1u);
    // Four frames in five injected seconds, no CPU time between the stamps.
    const std::regex format(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  Vire Quillorine      32x18    scale 100%    0\.8 fps  )"
        R"(gpu +(-1\.00|\d+\.\d\d) ms \(max +\d+\.\d\d\)  cpu  0\.00 ms \(max  0\.00\))");
    EXPECT_TRUE(std::regex_match(first[0], format)) << first[0];

    // A marker in an earlier folder wins from the next check on (111 s).
    Mark(0);
    run.FrameAt(111.0);
    EXPECT_EQ(run.perf().folder, candidates[0]);
    run.FrameAt(113.0);
    EXPECT_EQ(Log(0).size(), 1u);
    EXPECT_EQ(Log(1).size(), 1u);

    // Without markers the next check (114 s) stops it; nothing more is
    // written, not even when the next line would have been due (118 s).
    Unmark(0);
    Unmark(1);
    run.FrameAt(113.5);
    EXPECT_TRUE(run.perf().active);
    run.FrameAt(114.0);
    EXPECT_FALSE(run.perf().active);
    run.FrameAt(118.0);
    EXPECT_EQ(Log(0).size(), 1u);
    EXPECT_EQ(Log(1).size(), 1u);

    // Switched on again, it starts a fresh window.
    Mark(2);
    run.FrameAt(121.0);
    ASSERT_TRUE(run.perf().active);
    EXPECT_EQ(run.perf().folder, candidates[2]);
    EXPECT_EQ(run.perf().frames, 1);
    EXPECT_DOUBLE_EQ(run.perf().nextWrite, 126.0);
}

TEST_F(PerfLog, VariableAloneWritesToTheFirstFolderOrTheCurrentDirectory) {
    ScopedEnvironment variable("FX_PERF", "0");  // any value switches it on
    const fs::path workingBefore = fs::current_path();
    const std::string working = tree.path() + "/working";
    fs::create_directories(working);
    struct Case {
        const char* what;
        std::vector<std::string> folders;
        std::string log;
    };
    const Case cases[] = {
        {"candidates", candidates, candidates[0] + "perf.log"},
        {"no candidate", {}, working + "/perf.log"},
    };
    for (const Case& c : cases) {
        UseFolders(c.folders);
        fs::current_path(working);
        {
            TimedRun run(32, 18);
            ASSERT_TRUE(run.ready());
            run.FrameAt(100.0);
            run.FrameAt(105.0);
        }
        fs::current_path(workingBefore);
        EXPECT_EQ(FileLines(c.log).size(), 1u) << c.what;
        fs::remove(c.log);
    }
    EXPECT_FALSE(fs::exists(candidates[1] + "perf.log"));
}

TEST_F(PerfLog, TwoInstancesWriteTheirOwnLinesToOneFile) {
    ScopedEnvironment variable("FX_PERF", "1");
    const GLNameCensus before = GLNameCensus::Capture();
    {
        TimedRun small(32, 18), large(48, 27);
        ASSERT_TRUE(small.ready() && large.ready());
        for (double t = 100.0; t <= 105.0; t += 1.0) {
            small.FrameAt(t);
            large.FrameAt(t);
        }
        EXPECT_TRUE(small.perf().gpuStamps.made() && large.perf().gpuStamps.made());
    }
    EXPECT_TRUE(QueriesAdded(before).empty()) << "Clean deletes the timestamp queries";

    const std::vector<std::string> lines = Log(0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("      32x18    scale"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("      48x27    scale"), std::string::npos) << lines[1];
    // Five frames after the first, the ring has handed back GPU times
    // without the CPU ever waiting for them.
    const std::regex gpuSampled(R"(.*  gpu +\d+\.\d\d ms .*)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, gpuSampled)) << line;
}

TEST_F(PerfLog, ALineThatCannotBeWrittenIsDroppedQuietly) {
    ScopedEnvironment variable("FX_PERF", "1");
    const std::string missing = tree.path() + "/missing/RidER/";
    fs::create_directories(candidates[0] + "perf.log");  // a folder where the file should be
    struct Case {
        const char* what;
        std::string folder;
    };
    const Case cases[] = {{"missing folder", missing}, {"file cannot be opened", candidates[0]}};
    for (const Case& c : cases) {
        UseFolders({c.folder});
        TimedRun run(32, 18);
        ASSERT_TRUE(run.ready());
        run.FrameAt(100.0);
        run.FrameAt(105.0);
        run.FrameAt(106.0);
        EXPECT_TRUE(run.perf().active) << c.what;
        EXPECT_EQ(run.perf().frames, 1) << c.what << ": the window restarts as if the line was written";
    }
    EXPECT_FALSE(fs::exists(tree.path() + "/missing")) << "no folder is ever created";
    EXPECT_TRUE(fs::is_directory(candidates[0] + "perf.log"));
}

TEST(PerfLogInThePlugin, FramesKeepTheHostContract) {
    // The plugin runs on the real clock, so it writes nothing in a short
    // test; HOME points at an empty folder all the same.
    TempTree home;
    ScopedEnvironment variable("FX_PERF", "1"), homeVariable("HOME", home.path().c_str()),
        config("XDG_CONFIG_HOME", (home.path() + "/.config").c_str());
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(32, 18, 200, 100, 50, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), 32, 18);
    {
        vqtest::PluginSession session(32, 18);  // reports violations when it ends
        ASSERT_TRUE(session.ok());
        for (int frame = 0; frame < 4; ++frame) {
            uint32_t result = 0;
            session.Render(input, frame / 30.0, &result);
            EXPECT_EQ(result, ffgl::kSuccess);
        }
    }
    input.Release();
}

// ---- timestamp ring ------------------------------------------------------

using diagnostics::TimestampRing;

struct CollectedFrame {
    int slot;
    std::vector<uint64_t> stamps;
};

std::vector<CollectedFrame> Collect(TimestampRing& ring) {
    std::vector<CollectedFrame> frames;
    ring.Collect([&](int slot, const uint64_t* stamps, int count) {
        frames.push_back({slot, std::vector<uint64_t>(stamps, stamps + count)});
    });
    return frames;
}

// After glFinish every ended frame has landed: each comes back once, oldest
// first, with the stamps it wrote in order, and frees its slot.
TEST(TimestampRing, EndedFramesComeBackOnceOldestFirstAndFreeTheirSlots) {
    vqtest::SharedContext();
    const GLNameCensus before = GLNameCensus::Capture();
    TimestampRing ring(3);
    EXPECT_TRUE(Collect(ring).empty()) << "nothing before the names are made";
    ASSERT_TRUE(ring.Make());
    ASSERT_TRUE(ring.made());

    // A frame that never ended is written over by the next; stamps past a
    // frame's room are dropped, the closing one with them.
    ASSERT_TRUE(ring.OpenFrame());
    ring.Stamp();
    ring.Stamp();
    ASSERT_TRUE(ring.OpenFrame());
    ring.Stamp();
    EXPECT_EQ(ring.stamps(), 1);
    for (int stamp = 0; stamp < 4; ++stamp) ring.Stamp();
    EXPECT_EQ(ring.stamps(), 3);
    ring.EndFrame();
    // Every other slot taken: the ring is full and the next frame goes untimed.
    for (int frame = 1; frame < TimestampRing::kFrames; ++frame) {
        ASSERT_TRUE(ring.OpenFrame()) << frame;
        EXPECT_EQ(ring.slot(), frame);
        ring.Stamp();
        ring.EndFrame();
    }
    EXPECT_FALSE(ring.OpenFrame()) << "every slot waits for its results";

    glFinish();
    const std::vector<CollectedFrame> frames = Collect(ring);
    ASSERT_EQ(frames.size(), size_t(TimestampRing::kFrames));
    for (int frame = 0; frame < TimestampRing::kFrames; ++frame) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(frames[frame].slot, frame);
        EXPECT_EQ(frames[frame].stamps.size(), frame == 0 ? 3u : 2u) << "the marks and the closing stamp";
        for (size_t stamp = 1; stamp < frames[frame].stamps.size(); ++stamp)
            EXPECT_LE(frames[frame].stamps[stamp - 1], frames[frame].stamps[stamp]);
    }
    EXPECT_TRUE(Collect(ring).empty()) << "a frame is handed back once";

    // A frame without a stamp keeps its slot and waits for nothing.
    ASSERT_TRUE(ring.OpenFrame());
    ring.EndFrame();
    EXPECT_EQ(ring.slot(), 0);
    glFinish();
    EXPECT_TRUE(Collect(ring).empty());

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ring.Release();
    EXPECT_FALSE(ring.made());
    EXPECT_TRUE(QueriesAdded(before).empty()) << "Release deletes every name";
}

// ---- pass timing ---------------------------------------------------------

std::vector<std::string> gPassLines;
void KeepPassLine(const char* line) { gPassLines.push_back(line); }

const std::regex kPassLine(
    R"(passes ms: stab (\d+\.\d{3}) fields (\d+\.\d{3}) hist (\d+\.\d{3}) pre (\d+\.\d{3}) )"
    R"(state (\d+\.\d{3}) main (\d+\.\d{3}) blit (\d+\.\d{3}) debris (\d+\.\d{3})\n)");

class PassTiming : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::SharedContext();
        gPassLines.clear();
    }
    void TearDown() override { diagnostics::SetPassTimingForTesting(diagnostics::PassTimingAtLoad(), nullptr); }
};

TEST_F(PassTiming, TheThirtiethFramePrintsTheEightStagesInOrder) {
    diagnostics::SetPassTimingForTesting(true, KeepPassLine);
    const GLNameCensus before = GLNameCensus::Capture();
    {
        TimedRun run(32, 18);
        ASSERT_TRUE(run.ready());
        for (int frame = 1; frame <= 30; ++frame) {
            run.FrameAt(100.0 + frame / 30.0);
            ASSERT_EQ(gPassLines.size(), size_t(frame / 30)) << "after frame " << frame;
        }
    }
    EXPECT_TRUE(QueriesAdded(before).empty()) << "Clean deletes the stage queries";
    for (const std::string& line : gPassLines) {
        std::smatch stages;
        ASSERT_TRUE(std::regex_match(line, stages, kPassLine)) << line;
        // Full size and no debris: the blit and debris stages time nothing.
        // The bound is loose on purpose; it only has to tell "nothing" from a pass.
        EXPECT_LT(std::stod(stages[7]), 1.0) << line;
        EXPECT_LT(std::stod(stages[8]), 1.0) << line;
    }
}

// The detail line splits the same frames into their passes: both lines add
// up to the same total.
TEST_F(PassTiming, TheDetailLineFollowsWithEveryPassAndTheSameTotal) {
    diagnostics::SetPassTimingForTesting(true, KeepPassLine, /*detail=*/true);
    {
        TimedRun run(32, 18);
        ASSERT_TRUE(run.ready());
        for (int frame = 1; frame <= 30; ++frame) run.FrameAt(100.0 + frame / 30.0);
    }
    ASSERT_EQ(gPassLines.size(), 2u);
    std::smatch stages;
    ASSERT_TRUE(std::regex_match(gPassLines[0], stages, kPassLine)) << gPassLines[0];
    double stageTotal = 0.0;
    for (size_t k = 1; k < stages.size(); ++k) stageTotal += std::stod(stages[k]);

    std::istringstream detail(gPassLines[1]);
    std::string word;
    detail >> word >> word;
    EXPECT_EQ(word, "ms:");
    std::string names;
    double passTotal = 0.0;
    for (double ms; detail >> word >> ms;) {
        names += word + " ";
        passTotal += ms;
    }
    // Every pass of the pass table, in its order.
    std::string tableNames;
    for (int p = 0; p < diagnostics::kPassCount; ++p) tableNames += diagnostics::PassName(diagnostics::Pass(p)) + std::string(" ");
    EXPECT_EQ(names, tableNames);
    EXPECT_EQ(names.compare(0, 20, "history reveal mask "), 0) << names;
    EXPECT_NEAR(passTotal, stageTotal, 0.02) << gPassLines[1];
}

// A pass with no GPU work between its mark and the next reads nothing, and the
// time of a pass that draws is not counted again in its empty neighbours:
// every frame here draws the mask, motion and main passes at 320 x 180 while
// echo, pre, state, blit and debris do nothing.
TEST_F(PassTiming, PassesWithoutWorkReadNothing) {
    diagnostics::SetPassTimingForTesting(true, KeepPassLine, /*detail=*/true);
    {
        TimedRun run(320, 180);
        ASSERT_TRUE(run.ready());
        for (int frame = 1; frame <= 30; ++frame) run.FrameAt(100.0 + frame / 30.0);
    }
    ASSERT_EQ(gPassLines.size(), 2u);
    std::istringstream detail(gPassLines[1].substr(8));
    std::map<std::string, double> ms;
    std::string name;
    for (double value; detail >> name >> value;) ms[name] = value;
    ASSERT_GT(ms["main"], 0.0) << gPassLines[1];
    for (const char* empty : {"echo", "pre", "state", "blit", "debris-sim", "atlas", "tiles", "draw"})
        EXPECT_LT(ms[empty], 0.05) << empty << " in " << gPassLines[1];
}

TEST_F(PassTiming, LinesFollowEveryThirtyEndedFramesEvenAfterAFrameLeftEarly) {
    diagnostics::SetPassTimingForTesting(true, KeepPassLine);
    diagnostics::PassTimers timers;
    // A frame that stops after two marks: the next frame's first mark closes it.
    diagnostics::BeginPassTimer(timers, Pass::kHistory);
    diagnostics::BeginPassTimer(timers, Pass::kReveal);
    for (int frame = 1; frame <= 60; ++frame) {
        for (int pass = 0; pass < diagnostics::kPassCount; ++pass) diagnostics::BeginPassTimer(timers, Pass(pass));
        diagnostics::EndPassTimerFrame(timers);
        ASSERT_EQ(gPassLines.size(), size_t(frame / 30)) << "after frame " << frame;
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    diagnostics::ReleasePassTimers(timers);
    for (const std::string& line : gPassLines) EXPECT_TRUE(std::regex_match(line, kPassLine)) << line;
}

TEST_F(PassTiming, SwitchedOffItMakesNoQuery) {
    diagnostics::SetPassTimingForTesting(false, KeepPassLine);
    const GLNameCensus before = GLNameCensus::Capture();
    TimedRun run(32, 18);
    ASSERT_TRUE(run.ready());
    for (int frame = 1; frame <= 3; ++frame) run.FrameAt(100.0 + frame / 30.0);
    EXPECT_TRUE(gPassLines.empty());
    EXPECT_TRUE(QueriesAdded(before).empty());
}

TEST(PassTimingInThePlugin, VariableSetAfterLoadingChangesNothing) {
    if (std::getenv("FX_PASS_TIMES")) GTEST_SKIP() << "FX_PASS_TIMES is set for the whole test run";
    vqtest::Plugin();  // loaded without the variable
    ScopedEnvironment late("FX_PASS_TIMES", "1");
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(32, 18, 200, 100, 50, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), 32, 18);
    ::testing::internal::CaptureStderr();
    {
        vqtest::PluginSession session(32, 18);
        ASSERT_TRUE(session.ok());
        for (int frame = 0; frame < 30; ++frame) session.Render(input, frame / 30.0);
    }
    const std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.find("passes ms:"), std::string::npos) << printed;
    input.Release();
}

TEST(PassTimingInThePlugin, FfglRenderFlagPrintsTheStagesAndKeepsTheContract) {
    TempTree out;
    // Standard error only: the table, and any contract violation.
    const std::string command = std::string("'") + VQ_FFGL_RENDER_PATH + "' --plugin '" + VQ_PLUGIN_PATH +
                                "' --pass-times --frames 30 --size 32x18 --out '" + out.path() +
                                "' 2>&1 >/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string printed;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) printed += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 would be a broken GL contract:\n" << printed;

    std::vector<std::string> lines;
    std::istringstream stream(printed);
    for (std::string line; std::getline(stream, line);)
        if (line.rfind("passes ms:", 0) == 0) lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), 1u) << printed;
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kPassLine)) << line;
}

}  // namespace
