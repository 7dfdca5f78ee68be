#include "support/GlslangCheck.h"

#include <cstdio>
#include <fstream>

namespace vqtest {
namespace {

constexpr char kVersionLine[] = "#version 410 core\n";

// What the compiler said about `stage`, when its first line is not the
// version line: a text naming a later version would be held to that one.
std::string VersionProblem(const char* stage, const std::string& text) {
    if (text.compare(0, sizeof kVersionLine - 1, kVersionLine) == 0) return "";
    return std::string("the ") + stage + " text does not start with \"#version 410 core\": \"" +
           text.substr(0, text.find('\n')) + "\"\n";
}

}  // namespace

std::string GlslangProblems(const ProgramText& program, const std::string& folder) {
    std::string problems = VersionProblem("vertex", program.vertex) + VersionProblem("fragment", program.fragment);
    // The file names are letters, digits and '-' only (FileNameOf), and the
    // folder is the test's own: nothing here can change what the command does.
    const std::string base = folder + "/" + FileNameOf(program.name);
    const std::string vertex = base + ".vert", fragment = base + ".frag";
    std::ofstream(vertex, std::ios::binary) << program.vertex;
    std::ofstream(fragment, std::ios::binary) << program.fragment;
    const std::string command = std::string("'") + VQ_GLSLANG_VALIDATOR + "' -l '" + vertex + "' '" + fragment + "' 2>&1";
    std::string said;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return problems + "cannot run " + VQ_GLSLANG_VALIDATOR + "\n";
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
    if (pclose(pipe) != 0) problems += said.empty() ? "glslangValidator failed and said nothing\n" : said;
    return problems;
}

}  // namespace vqtest
