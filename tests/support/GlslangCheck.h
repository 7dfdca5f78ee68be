// Khronos' reference compiler on the program texts. Mesa takes more than
// GLSL 4.10 allows (line continuations, say), so a text it compiles can still
// stop the plugin loading on a stricter driver; the reference compiler holds
// each text to the version it names, and every text must name 4.10 core.
#pragma once

#include <string>

#include "support/ProgramCapture.h"

namespace vqtest {

// Each stage of `program` compiled by glslangValidator, then the two linked,
// from files written into `folder`. Empty when all passes; else what failed,
// with the compiler's own words.
std::string GlslangProblems(const ProgramText& program, const std::string& folder);

}  // namespace vqtest
