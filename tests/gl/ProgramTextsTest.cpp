// Every program the effect can compile, in every setting, held to GLSL 4.10
// core by Khronos' reference compiler: Mesa's compiler takes more than 4.10
// allows, and a text a stricter driver refuses stops the plugin loading at
// all. The texts come from the stages' own program lists, so a program a
// stage gains is checked without an edit here, and the capture's own checks
// fail on a program outside the lists or one no setting makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "GLTestSupport.h"
#include "debris/DebrisStage.h"
#include "diagnostics/PassTiming.h"
#include "pipeline/FrameDriver.h"
#include "pipeline/shaders/Texts.h"
#include "support/GlslangCheck.h"
#include "support/ProgramCapture.h"

namespace vqtest {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// The capture runs in a context of its own; the suite's goes back on.
ProgramCapture Capture(const Plant& plant = {}) {
    ProgramCapture capture = CaptureProgramTexts(plant);
    SharedContext();
    return capture;
}

const ProgramCapture& Everything() {
    static const ProgramCapture capture = Capture();
    return capture;
}

// The pass table's rows: each pass's detail-line name and the programs it
// draws with.
struct TablePass {
    const char* name;
    std::string programs;
};
const std::vector<TablePass>& PassTable() {
    static const std::vector<TablePass> rows = {
#define VQ_PASS_ROW(id, stage, name, programs, invocations) {name, programs},
        VQ_TIMED_PASSES(VQ_PASS_ROW)
#undef VQ_PASS_ROW
    };
    return rows;
}

// `name` against one pattern of the table, where '*' stands for any run.
bool Matches(const char* pattern, const char* name) {
    if (*pattern == '\0') return *name == '\0';
    if (*pattern == '*') return Matches(pattern + 1, name) || (*name != '\0' && Matches(pattern, name + 1));
    return *pattern == *name && Matches(pattern + 1, name + 1);
}

bool PassDraws(const TablePass& pass, const std::string& program) {
    size_t start = 0;
    while (start <= pass.programs.size()) {
        const size_t end = std::min(pass.programs.find('|', start), pass.programs.size());
        if (Matches(pass.programs.substr(start, end - start).c_str(), program.c_str())) return true;
        start = end + 1;
    }
    return false;
}

// What the pass table and the programs leave unaccounted for: a program no
// pass or two passes draw with, and a pass drawing with no program there is.
std::string PassTableProblems(const std::vector<TablePass>& table, const std::vector<std::string>& programs) {
    std::string problems;
    for (const std::string& program : programs) {
        int passes = 0;
        for (const TablePass& pass : table) passes += PassDraws(pass, program) ? 1 : 0;
        if (passes != 1)
            problems += "\"" + program + "\" is drawn by " + std::to_string(passes) + " passes of the table\n";
    }
    for (const TablePass& pass : table) {
        bool drawn = false;
        for (const std::string& program : programs) drawn = drawn || PassDraws(pass, program);
        if (!drawn) problems += std::string("pass \"") + pass.name + "\" names no program a stage lists\n";
    }
    return problems;
}

// Every program a stage lists, made by this effect or switched off by it.
std::vector<std::string> EveryListedProgram() {
    std::vector<std::string> names = Everything().unused;
    for (const ProgramText& program : Everything().programs) names.push_back(program.name);
    return names;
}

std::string ScratchFolder(const std::string& name) {
    const std::string folder = ArtifactPath("program-texts/" + name);
    std::filesystem::create_directories(folder);
    return folder;
}

TEST(ProgramTexts, EveryListedProgramIsMadeAndNoOtherIsLinked) {
    const ProgramCapture& capture = Everything();
    EXPECT_EQ(Joined(capture.problems), "");
    ASSERT_FALSE(capture.programs.empty());
    EXPECT_EQ(capture.programs.front().name, "effect main");
    // Each material's shape has a draw program of its own, the last
    // material's among them.
    for (int shape = 0; shape < debris::kShapeCount; ++shape) {
        const std::string name = "debris draw (shape " + std::to_string(shape) + ")";
        bool found = false;
        for (const ProgramText& program : capture.programs) found = found || program.name == name;
        EXPECT_TRUE(found) << name;
    }
    // The stages this effect leaves off, and nothing else.
    EXPECT_EQ(Joined(capture.unused), "echo copy\neffect pre-pass\neffect state\n");
}

TEST(ProgramTexts, EveryTextIsGLSL410CoreForTheReferenceCompiler) {
    const std::string folder = ScratchFolder("all");
    for (const ProgramText& program : Everything().programs)
        EXPECT_EQ(GlslangProblems(program, folder), "") << program.name;
}

// The reference compiler and the version check refuse what 4.10 lacks,
// planted into the real main program.
TEST(ProgramTexts, PlantedTextsBeyond410Fail) {
    ASSERT_FALSE(Everything().programs.empty());
    const ProgramText& main = Everything().programs.front();
    const size_t afterVersion = main.fragment.find('\n') + 1;
    const struct {
        const char* what;
        std::string planted;
    } cases[] = {
        {"a line continuation", "#define PLANTED 1.0 \\\n    + 1.0\n"},
        {"a 4.20 built-in", "float planted() { return float(packHalf2x16(vec2(1.0))); }\n"},
        {"a 4.20 layout", "layout(binding = 3) uniform sampler2D plantedTexture;\n"},
    };
    const std::string folder = ScratchFolder("planted");
    for (const auto& c : cases) {
        ProgramText planted = main;
        planted.name = std::string("planted ") + c.what;
        planted.fragment.insert(afterVersion, c.planted);
        EXPECT_NE(GlslangProblems(planted, folder), "") << c.what;
    }
    ProgramText laterVersion = main;
    laterVersion.name = "planted later version";
    laterVersion.fragment.replace(0, afterVersion, "#version 420 core\n");
    EXPECT_NE(GlslangProblems(laterVersion, folder).find("does not start with \"#version 410 core\""),
              std::string::npos);
}

// A program compiled outside the stages' lists, and a listed one no setting
// makes, are both reported.
TEST(ProgramTexts, CaptureReportsProgramsOutsideTheLists) {
    const ProgramCapture capture = Capture([](pipeline::FrameDriver& frame) {
        ffglex::ShaderProgram stray;
        stray.Compile(kFullscreenVS, kBlitFS + std::string("\n// stray\n"), "stray");
        stray.Release();
        frame.debris.drawPrograms[debris::kShapeCount - 1].Release();
    });
    const std::string problems = Joined(capture.problems);
    EXPECT_NE(problems.find("a program no stage lists was linked"), std::string::npos) << problems;
    EXPECT_NE(problems.find("no setting of the capture makes \"debris draw (shape 8)\""), std::string::npos)
        << problems;
}

// The pass table is the one record of passes: each program belongs to one
// pass, and each pass draws with programs the stages list.
TEST(ProgramTexts, EveryProgramBelongsToOnePassOfThePassTable) {
    EXPECT_EQ(PassTableProblems(PassTable(), EveryListedProgram()), "");
}

TEST(ProgramTexts, PassTableCheckFindsPlantedPassesAndPrograms) {
    std::vector<std::string> programs = EveryListedProgram();
    programs.push_back("planted program");
    std::vector<TablePass> table = PassTable();
    table.push_back({"planted-pass", "planted pass program"});
    table.push_back({"planted-twin", "mask"});
    const std::string problems = PassTableProblems(table, programs);
    EXPECT_NE(problems.find("\"planted program\" is drawn by 0 passes"), std::string::npos) << problems;
    EXPECT_NE(problems.find("pass \"planted-pass\" names no program"), std::string::npos) << problems;
    EXPECT_NE(problems.find("\"mask\" is drawn by 2 passes"), std::string::npos) << problems;
}

}  // namespace
}  // namespace vqtest
