// Every program the effect can compile, in every setting, held to GLSL 4.10
// core by Khronos' reference compiler: Mesa's compiler takes more than 4.10
// allows, and a text a stricter driver refuses stops the plugin loading at
// all. The texts come from the stages' own program lists, so a program a
// stage gains is checked without an edit here, and the capture's own checks
// fail on a program outside the lists or one no setting makes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GLTestSupport.h"
#include "debris/DebrisStage.h"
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

}  // namespace
}  // namespace vqtest
