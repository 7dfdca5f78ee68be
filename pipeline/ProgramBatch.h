// The programs of Init, started together and finished in order, so a driver
// that builds programs on threads of its own builds them side by side. Each
// stage starts its own programs into the batch.
#pragma once

#include <cstddef>
#include <string>

#include "sdk/ShaderProgram.h"

namespace pipeline {

class ProgramBatch {
public:
    void Start(ffglex::ShaderProgram& program, const std::string& vertex, const std::string& fragment,
               const char* name) {
        ready_ = program.Start(vertex, fragment, name) && ready_;
        if (count_ < kMaxPrograms) programs_[count_++] = &program;
    }
    // Finishes every started program, so none is left half made; false when
    // any of them failed.
    bool Finish() {
        for (size_t i = 0; i < count_; ++i) ready_ = programs_[i]->Finish() && ready_;
        count_ = 0;
        return ready_;
    }

private:
    static constexpr size_t kMaxPrograms = 16;
    ffglex::ShaderProgram* programs_[kMaxPrograms] = {};
    size_t count_ = 0;
    bool ready_ = true;
};

}  // namespace pipeline
