// How the programs of Init are made: started together and finished in
// order, so a driver that builds programs on threads of its own builds them
// side by side (each stage starts its own into the batch).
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

}  // namespace pipeline
