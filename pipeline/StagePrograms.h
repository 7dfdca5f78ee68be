// How every stage keeps its programs: listed once, where the stage declares
// them, each with its texts (joined at set-up, never in a frame) and when it
// is made. The list starts the ones Init makes into the batch, compiles the
// others on the first frame that needs them, and releases them all. Whatever
// walks the programs (the texts dump and its checks) walks the same lists,
// so a program cannot be left out of them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/ProgramBatch.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

enum class WhenMade { kAtInit, kOnFirstNeed };

// One program of a stage. `name` labels the driver's log and the program's
// texts in the dump. `enabled` asks the stage's own switch for it (an effect
// without a pre-pass never makes one); empty, always.
struct ListedProgram {
    ListedProgram(ffglex::ShaderProgram* program, std::string name, std::string vertex, std::string fragment,
                  WhenMade made = WhenMade::kAtInit, std::function<bool()> enabled = {})
        : program(program), name(std::move(name)), vertex(std::move(vertex)), fragment(std::move(fragment)),
          made(made), enabled(std::move(enabled)) {}

    ffglex::ShaderProgram* program;
    std::string name;
    std::string vertex;
    std::string fragment;
    WhenMade made;
    std::function<bool()> enabled;
    // A program compiled on first need that failed: not tried again until
    // Release, so a broken program costs one attempt and one log line.
    bool failed = false;

    bool Enabled() const { return !enabled || enabled(); }
};

// A stage's programs. The list points into its stage, so neither is copied
// nor moved.
class StagePrograms {
public:
    explicit StagePrograms(std::vector<ListedProgram> programs) : programs_(std::move(programs)) {}
    StagePrograms(const StagePrograms&) = delete;
    StagePrograms& operator=(const StagePrograms&) = delete;

    // Starts every enabled program made at Init.
    void Start(ProgramBatch& batch);
    // Compiles `program` on its first need; true when it can be drawn with.
    bool Ready(ffglex::ShaderProgram& program);
    // The texts of a program known only at Init (the effect's own).
    void SetTexts(const ffglex::ShaderProgram& program, std::string vertex, std::string fragment);
    // Releases every program and clears the failure latches.
    void Release();

    const std::vector<ListedProgram>& programs() const { return programs_; }

private:
    ListedProgram* Find(const ffglex::ShaderProgram& program);

    std::vector<ListedProgram> programs_;  // set-up only: the frame neither adds nor removes
};

}  // namespace pipeline
