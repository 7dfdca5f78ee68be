// The text of every program the effect can compile, exactly as the driver
// receives it: the effect runs in this process through every setting that
// makes a program, and the texts are caught where they reach GL. Each text
// is named by the stage list that owns its program, so nothing outside the
// lists goes unseen: a program linked that no list holds, and a listed
// program that no setting makes, are both problems the capture reports.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pipeline {
class FrameDriver;
}

namespace vqtest {

struct ProgramText {
    std::string name;  // the program's label: "effect main", "mask blur", "debris draw (shape 8)"
    std::string vertex;
    std::string fragment;
};

struct ProgramCapture {
    std::vector<ProgramText> programs;  // the main program first, then the stages' in frame order
    std::vector<std::string> problems;  // programs the lists and the settings do not account for
    std::vector<std::string> unused;    // listed programs this effect switches off (no pre-pass, say)
};

// Runs the shipped effect through every setting in a fresh context of its
// own, so no program comes shared from another context's cache unseen, and
// leaves no context current. `plant`, for the capture's own tests, runs on
// the effect's frame after each setting's frames, before they are looked at.
using Plant = std::function<void(pipeline::FrameDriver&)>;
ProgramCapture CaptureProgramTexts(const Plant& plant = {});

// The label as a file name: lower case, each run of other characters one
// '-' ("debris draw (shape 8)" → "debris-draw-shape-8").
std::string FileNameOf(const std::string& name);

}  // namespace vqtest
