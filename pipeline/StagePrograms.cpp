/*
 * Turns a stage's listed texts into programs, by a batch start at set-up or a compile at first
 * draw. SetTexts must come before either, since neither looks at the texts again once a program is
 * ready. Lookups go by address, so callers pass the stage's own program object.
 */
#include "pipeline/StagePrograms.h"

#include <cassert>

namespace pipeline {

void StagePrograms::Start(ProgramBatch& batch) {
    for (ListedProgram& listed : programs_)
        if (listed.made == WhenMade::kAtInit && listed.Enabled())
            batch.Start(*listed.program, listed.vertex, listed.fragment, listed.name.c_str());
}

bool StagePrograms::Ready(ffglex::ShaderProgram& program) {
    if (program.IsReady()) return true;
    ListedProgram* listed = Find(program);
    assert(listed && "a stage draws with a program it does not list");
    if (!listed || listed->failed || !listed->Enabled()) return false;
    if (!program.Compile(listed->vertex, listed->fragment, listed->name.c_str())) listed->failed = true;
    return program.IsReady();
}

void StagePrograms::SetTexts(const ffglex::ShaderProgram& program, std::string vertex, std::string fragment) {
    ListedProgram* listed = Find(program);
    assert(listed);
    if (!listed) return;
    listed->vertex = std::move(vertex);
    listed->fragment = std::move(fragment);
}

void StagePrograms::Release() {
    for (ListedProgram& listed : programs_) {
        // The texts stay listed, so Start or Ready can build again.
        listed.program->Release();
        listed.failed = false;
    }
}

ListedProgram* StagePrograms::Find(const ffglex::ShaderProgram& program) {
    for (ListedProgram& listed : programs_)
        if (listed.program == &program) return &listed;
    return nullptr;
}

}  // namespace pipeline
