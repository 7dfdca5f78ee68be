// The diagnostics' text and arithmetic: the performance log's line and the
// statistics of a window, and the pass-timing line. The switch, the windows
// over time and the GPU queries run on a GL context (gl/DiagnosticsTest).
#include <gtest/gtest.h>

#include <string>

#include "diagnostics/PassTiming.h"
#include "diagnostics/PerfLog.h"
#include "platform/Folders.h"

namespace {

using diagnostics::FormatPerfLine;
using diagnostics::PerfLine;
using diagnostics::PerfStats;

// std::tm counts years from 1900 and months from zero, so 2024, 3 stores tm_year 124 and tm_mon 2.
// The weekday, day of the year and daylight-saving flag stay zero, so expected texts can only rest
// on the six fields set here.
std::tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm when{};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    return when;
}

// Baseline of both line tests. The name has 15 characters, one short of its 16-character column,
// so the padding already shows in the whole line.
PerfLine SampleLine() {
    PerfLine line;
    line.localTime = LocalTime(2024, 3, 5, 7, 8, 9);
    line.pluginName = "Vire Quillorine";
    line.width = 1920;
    line.height = 1080;
    line.renderScale = 0.75f;
    line.fps = 59.94;
    line.gpuAverage = 4.25;
    line.gpuMax = 12.5;
    line.cpuAverage = 3.1;
    line.cpuMax = 8.0;
    return line;
}

// Fixes the precision of each number: the frame rate is rounded to one decimal (59.94 gives 59.9),
// times to two (3.1 gives 3.10), and the scale is a whole percentage (0.75 gives 75%).
TEST(PerfLine, WholeLineInTheLogFormat) {
    EXPECT_EQ(FormatPerfLine(SampleLine()),
              "2024-03-05 07:08:09  Vire Quillorine    1920x1080  scale  75%   59.9 fps  gpu   4.25 ms (max  12.50)"
              "  cpu  3.10 ms (max  8.00)\n");
}

TEST(PerfLine, FieldsKeepTheirColumns) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(PerfLine&);
        std::string expected;  // appears in the line
    };
    // The blanks inside the expected texts are the check. For "Q" the 18 blanks are 15 that fill
    // the name column, two that separate, and one that pads 1920 to five places. A height of 360
    // is followed by one blank more than 1080, so "scale" stays in its column.
    const Case cases[] = {
        {"three-quarter scale", [](PerfLine& l) { l.renderScale = 0.75f; }, "scale  75%  "},
        {"full scale", [](PerfLine& l) { l.renderScale = 1.0f; }, "scale 100%  "},
        {"half scale", [](PerfLine& l) { l.renderScale = 0.5f; }, "scale  50%  "},
        {"height padded to five", [](PerfLine& l) { l.width = 1920, l.height = 1080; }, "   1920x1080  scale"},
        {"small size", [](PerfLine& l) { l.width = 640, l.height = 360; }, "     640x360   scale"},
        {"no GPU sample", [](PerfLine& l) { l.gpuAverage = -1.0, l.gpuMax = 0.0; }, "gpu  -1.00 ms (max   0.00)"},
        {"long name cut at 16",
         [](PerfLine& l) { l.pluginName = "ABCDEFGHIJKLMNOPQRST"; }, ":09  ABCDEFGHIJKLMNOP   1920x"},
        {"short name padded to 16", [](PerfLine& l) { l.pluginName = "Q"; }, ":09  Q" + std::string(18, ' ') + "1920x"},
    };
    for (const Case& c : cases) {
        // Each case starts from a new sample, so a change can't leak into the next one.
        PerfLine line = SampleLine();
        c.change(line);
        const std::string text = FormatPerfLine(line);
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.what << ": " << text;
        EXPECT_EQ(text.back(), '\n') << c.what;
        EXPECT_EQ(text.find('\r'), std::string::npos) << c.what;
    }
}

TEST(PerfWindow, SummaryOfTheWindow) {
    // The plugin entry hands its name down at load; in this process nobody does.
    diagnostics::SetPerfPluginName("Vire Quillorine");
    struct Case {
        const char* what;
        // GPU samples are counted apart from frames, so each average has its own divisor: 6.0 over
        // 2 samples gives 3.0, while 8.0 over 4 frames gives 2.0.
        int frames, gpuSamples;
        // The window's ends are in seconds: 10 frames from 100.0 to 105.0 make 2 fps. The sums are
        // divided without scaling, so averages keep their unit.
        double windowStart, now, cpuSum, cpuMax, gpuSum, gpuMax;
        double fps, gpuAverage, cpuAverage;
    };
    // An average of -1 marks a window without GPU samples, which differs from a measured 0. The
    // shortest length used is 0.001 s, so 3 frames in no time give 3 / 0.001 = 3000 fps, and the
    // empty window gives 0 rather than a division by zero.
    const Case cases[] = {
        {"no GPU sample yet", 10, 0, 100.0, 105.0, 20.0, 4.0, 0.0, 0.0, 2.0, -1.0, 2.0},
        {"GPU samples fewer than frames", 4, 2, 100.0, 102.0, 8.0, 3.0, 6.0, 4.0, 2.0, 3.0, 2.0},
        {"empty window", 0, 0, 100.0, 100.0, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0},
        {"zero-length window counts as 1 ms", 3, 0, 100.0, 100.0, 3.0, 1.0, 0.0, 0.0, 3000.0, -1.0, 1.0},
    };
    for (const Case& c : cases) {
        PerfStats stats;
        stats.frames = c.frames;
        stats.gpuSamples = c.gpuSamples;
        stats.windowStart = c.windowStart;
        stats.cpuSum = c.cpuSum;
        stats.cpuMax = c.cpuMax;
        stats.gpuSum = c.gpuSum;
        stats.gpuMax = c.gpuMax;
        const PerfLine line = diagnostics::SummariseWindow(stats, c.now, 800, 600, 0.5f);
        EXPECT_DOUBLE_EQ(line.fps, c.fps) << c.what;
        EXPECT_DOUBLE_EQ(line.gpuAverage, c.gpuAverage) << c.what;
        EXPECT_DOUBLE_EQ(line.gpuMax, c.gpuMax) << c.what;
        EXPECT_DOUBLE_EQ(line.cpuAverage, c.cpuAverage) << c.what;
        EXPECT_DOUBLE_EQ(line.cpuMax, c.cpuMax) << c.what;
        // The name is not an argument of SummariseWindow; it comes from the process-wide value set
        // at the top of this test.
        EXPECT_EQ(line.pluginName, "Vire Quillorine") << c.what;
        EXPECT_EQ(line.width, 800);
        EXPECT_EQ(line.height, 600);
        EXPECT_FLOAT_EQ(line.renderScale, 0.5f);
    }
}

TEST(PerfFolders, TheRiderCandidatesUnlessATestSetsThem) {
    diagnostics::SetPerfFoldersForTesting(std::vector<std::string>{"/a/", "/b/"});
    EXPECT_EQ(diagnostics::PerfFolderCandidates(), (std::vector<std::string>{"/a/", "/b/"}));
    // The override outlives the test, so it must be taken away again. EXPECT doesn't stop on a
    // failure, so this reset runs even if the check above fails.
    diagnostics::SetPerfFoldersForTesting(std::nullopt);
    EXPECT_EQ(diagnostics::PerfFolderCandidates(), platform::RiderFolderCandidates());
}

TEST(PassLine, EightStagesInPipelineOrder) {
    // The position in the array picks the label. The values also cover rounding to three decimals:
    // 0.0006 becomes 0.001 and 12.3456 becomes 12.346.
    const double averages[diagnostics::kPassStageCount] = {0.1, 2.25, 0.0, 0.0006, 1.0, 12.3456, 0.004, 0.0};
    EXPECT_EQ(diagnostics::FormatPassLine(averages),
              "passes ms: stab 0.100 fields 2.250 hist 0.000 pre 0.001 state 1.000 main 12.346 blit 0.004 "
              "debris 0.000\n");
}

}  // namespace
