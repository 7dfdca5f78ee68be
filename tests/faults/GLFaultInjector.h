// A GL driver that runs out of memory on cue. The executable that links this
// exports the allocation and compile entry points and the get-proc-address
// functions, so it stands between a dlopen'ed plugin and the driver at both
// levels: the GL 1.1 functions the plugin binds as dynamic symbols, and the
// rest, which its loader asks the get-proc-address functions for. Only while
// armed are calls counted, and the planned one failed the way a driver out of
// memory fails it; disarmed, every call passes straight through, so the
// host's own GL work around a plugin call is neither counted nor failed.
#pragma once

#include <array>
#include <cstddef>

namespace vqfaults {

enum class GLFunction {
    TexImage2D,
    BufferData,
    GenTextures,
    GenBuffers,
    GenFramebuffers,
    GenVertexArrays,
    GenQueries,
    GenSamplers,
    CreateProgram,
    CreateShader,
    CompileShader,
    LinkProgram,
    CheckFramebufferStatus,
};
constexpr size_t kGLFunctionCount = size_t(GLFunction::CheckFramebufferStatus) + 1;

// All of them, in declaration order.
const std::array<GLFunction, kGLFunctionCount>& AllGLFunctions();
// The entry point's name, "glTexImage2D".
const char* GLFunctionName(GLFunction function);

// Calls of each function made while armed since the last Plan.
class CallCounts {
public:
    int& operator[](GLFunction function) { return calls_[size_t(function)]; }
    int operator[](GLFunction function) const { return calls_[size_t(function)]; }

private:
    std::array<int, kGLFunctionCount> calls_{};
};

// Restarts the counts; the nth call of `function` made while armed will fail
// (nth 0: none fails, calls are only counted). Call it disarmed.
void Plan(GLFunction function, int nth);
void PlanNothing();
CallCounts Counts();
// Whether the planned call has been reached and failed.
bool Injected();

// Counting and failing happen while one of these is alive.
class Armed {
public:
    Armed();
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// The call's answer, armed around the call.
template <typename Call>
auto WhileArmed(Call&& call) {
    const Armed armed;
    return call();
}

}  // namespace vqfaults
