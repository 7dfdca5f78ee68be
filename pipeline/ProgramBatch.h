// How the pipeline's programs are made: those of Init started together and
// finished in order, so a driver that builds programs on threads of its own
// builds them side by side (each stage starts its own into the batch); those
// only some settings need, on the first frame that needs them.
#pragma once

#include <string>
#include <vector>

#include "sdk/ShaderProgram.h"

namespace pipeline {

class ProgramBatch {
public:
    void Start(ffglex::ShaderProgram& program, const std::string& vertex, const std::string& fragment,
               const char* name) {
        ready_ = program.Start(vertex, fragment, name) && ready_;
        programs_.push_back(&program);
    }
    // Finishes every started program, so none is left half made; false when
    // any of them failed.
    bool Finish() {
        for (ffglex::ShaderProgram* program : programs_) ready_ = program->Finish() && ready_;
        programs_.clear();
        return ready_;
    }

private:
    std::vector<ffglex::ShaderProgram*> programs_;  // set-up only: no frame makes a batch
    bool ready_ = true;
};

// Compiles `program` on the first frame that needs it. A failure is latched
// in `failed`, so a broken program costs one attempt and one log line, not
// one a frame; the stage's Release clears the latch. True when the program
// can be drawn with.
inline bool CompileOnFirstNeed(ffglex::ShaderProgram& program, bool& failed, const std::string& vertex,
                               const std::string& fragment, const char* name) {
    if (!program.IsReady() && !failed && !program.Compile(vertex, fragment, name)) failed = true;
    return program.IsReady();
}

}  // namespace pipeline
