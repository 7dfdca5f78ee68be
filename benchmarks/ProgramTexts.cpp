// Writes the vertex and fragment text of every program the effect can
// compile, exactly as the driver receives them, for scripts/shader-costs.py:
// NAME.vert and NAME.frag a program, named after its label in its stage's
// list ("mask blur" → mask-blur). The texts are those the GL tests hold to
// GLSL 4.10; the capture fails here too on a program outside the lists.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/ProgramCapture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: program_texts FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const vqtest::ProgramCapture capture = vqtest::CaptureProgramTexts();
    for (const std::string& problem : capture.problems) std::fprintf(stderr, "%s\n", problem.c_str());
    for (const vqtest::ProgramText& program : capture.programs) {
        const std::string file = vqtest::FileNameOf(program.name);
        std::ofstream(folder / (file + ".vert"), std::ios::binary) << program.vertex;
        std::ofstream(folder / (file + ".frag"), std::ios::binary) << program.fragment;
    }
    return capture.problems.empty() && !capture.programs.empty() ? 0 : 1;
}
