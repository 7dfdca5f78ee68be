/*
 * Takes a census of live GL names by asking the driver about each candidate number, then compares
 * two censuses by set difference. Capture walks the probe table and fills one ascending list per
 * kind; Added and Removed are the same subtraction with the operands swapped, and Contains
 * searches one list. Table position, enum value and row index must agree, and the lists must stay
 * sorted, because lookup and comparison rely on both.
 */
#include "host/core/GLNameCensus.h"

#include <algorithm>
#include <iterator>

#include "host/core/GL.h"

namespace ffglhost {
namespace {

struct Probe {
    GLObjectKind kind;
    const char* name;
    GLboolean (*isObject)(GLuint);
    int minVersion;  // major * 10 + minor
};

// Indexed by GLObjectKind. Each query is looked up as it is called: where GL
// functions are pointers a loader fills in (GLEW on Windows), they are null
// until a context exists.
const Probe kProbes[] = {
    {GLObjectKind::Texture, "texture", [](GLuint n) { return glIsTexture(n); }, 0},
    {GLObjectKind::Framebuffer, "framebuffer", [](GLuint n) { return glIsFramebuffer(n); }, 0},
    {GLObjectKind::Renderbuffer, "renderbuffer", [](GLuint n) { return glIsRenderbuffer(n); }, 0},
    {GLObjectKind::Buffer, "buffer", [](GLuint n) { return glIsBuffer(n); }, 0},
    {GLObjectKind::VertexArray, "vertex array", [](GLuint n) { return glIsVertexArray(n); }, 0},
    {GLObjectKind::Program, "program", [](GLuint n) { return glIsProgram(n); }, 0},
    {GLObjectKind::Shader, "shader", [](GLuint n) { return glIsShader(n); }, 0},
    {GLObjectKind::Query, "query", [](GLuint n) { return glIsQuery(n); }, 0},
    {GLObjectKind::Sampler, "sampler", [](GLuint n) { return glIsSampler(n); }, 0},
    {GLObjectKind::ProgramPipeline, "program pipeline", [](GLuint n) { return glIsProgramPipeline(n); }, 41},
    {GLObjectKind::TransformFeedback, "transform feedback", [](GLuint n) { return glIsTransformFeedback(n); }, 40},
};
// Also the number of rows in a captured census, so a new kind needs an enum value and a probe in
// the same position.
constexpr size_t kKindCount = std::size(kProbes);

// A 4.1 context gives 41. Should the queries fail, both parts stay 0 and only the ungated probes
// run.
int ContextVersion() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major * 10 + minor;
}

std::vector<std::string> Describe(GLObjectKind kind, const std::vector<unsigned>& names) {
    std::vector<std::string> lines;
    for (unsigned name : names)
        lines.push_back(std::string(GLObjectKindName(kind)) + " " + std::to_string(name));
    return lines;
}

// Names in a but not in b, per kind, as text.
std::vector<std::string> Missing(const std::vector<std::vector<unsigned>>& a,
                                 const std::vector<std::vector<unsigned>>& b) {
    std::vector<std::string> lines;
    // The size checks let a default-constructed census, which has no rows, be compared without
    // reading past its end.
    for (size_t kind = 0; kind < kKindCount && kind < a.size() && kind < b.size(); ++kind) {
        // With 3, 5, 9 in a and 3, 9 in b this yields 5; set_difference needs both inputs
        // ascending.
        std::vector<unsigned> missing;
        std::set_difference(a[kind].begin(), a[kind].end(), b[kind].begin(), b[kind].end(),
                            std::back_inserter(missing));
        for (std::string& line : Describe(static_cast<GLObjectKind>(kind), missing))
            lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

const char* GLObjectKindName(GLObjectKind kind) {
    const size_t index = static_cast<size_t>(kind);
    return index < kKindCount ? kProbes[index].name : "object";
}

GLNameCensus GLNameCensus::Capture(unsigned probeUpTo) {
    GLNameCensus census;
    // Every kind gets a row even when its probe is skipped below, so an unsupported kind reads as
    // an empty list.
    census.names_.resize(kKindCount);
    const int version = ContextVersion();
    for (const Probe& probe : kProbes) {
        if (version < probe.minVersion)
            continue;
        std::vector<unsigned>& alive = census.names_[static_cast<size_t>(probe.kind)];
        // Starts at 1 because 0 is never an object name; counting upwards is what keeps the list
        // sorted.
        for (unsigned name = 1; name <= probeUpTo; ++name)
            if (probe.isObject(name))
                alive.push_back(name);
    }
    return census;
}

std::vector<std::string> GLNameCensus::Added(const GLNameCensus& after) const {
    return Missing(after.names_, names_);
}

std::vector<std::string> GLNameCensus::Removed(const GLNameCensus& after) const {
    return Missing(names_, after.names_);
}

const std::vector<unsigned>& GLNameCensus::names(GLObjectKind kind) const {
    // Static because the function returns a reference, which must outlive the call when the kind
    // has no row.
    static const std::vector<unsigned> kNone;
    const size_t index = static_cast<size_t>(kind);
    return index < names_.size() ? names_[index] : kNone;
}

bool GLNameCensus::Contains(GLObjectKind kind, unsigned name) const {
    const std::vector<unsigned>& alive = names(kind);
    return std::binary_search(alive.begin(), alive.end(), name);
}

}  // namespace ffglhost
