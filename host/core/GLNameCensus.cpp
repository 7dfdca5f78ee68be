#include "host/core/GLNameCensus.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <algorithm>
#include <iterator>

namespace ffglhost {
namespace {

struct Probe {
    GLObjectKind kind;
    const char* name;
    GLboolean (*isObject)(GLuint);
    int minVersion;  // major * 10 + minor
};

// Indexed by GLObjectKind.
const Probe kProbes[] = {
    {GLObjectKind::Texture, "texture", glIsTexture, 0},
    {GLObjectKind::Framebuffer, "framebuffer", glIsFramebuffer, 0},
    {GLObjectKind::Renderbuffer, "renderbuffer", glIsRenderbuffer, 0},
    {GLObjectKind::Buffer, "buffer", glIsBuffer, 0},
    {GLObjectKind::VertexArray, "vertex array", glIsVertexArray, 0},
    {GLObjectKind::Program, "program", glIsProgram, 0},
    {GLObjectKind::Shader, "shader", glIsShader, 0},
    {GLObjectKind::Query, "query", glIsQuery, 0},
    {GLObjectKind::Sampler, "sampler", glIsSampler, 0},
    {GLObjectKind::ProgramPipeline, "program pipeline", glIsProgramPipeline, 41},
    {GLObjectKind::TransformFeedback, "transform feedback", glIsTransformFeedback, 40},
};
constexpr size_t kKindCount = std::size(kProbes);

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
    for (size_t kind = 0; kind < kKindCount && kind < a.size() && kind < b.size(); ++kind) {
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
    census.names_.resize(kKindCount);
    const int version = ContextVersion();
    for (const Probe& probe : kProbes) {
        if (version < probe.minVersion)
            continue;
        std::vector<unsigned>& alive = census.names_[static_cast<size_t>(probe.kind)];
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
    static const std::vector<unsigned> kNone;
    const size_t index = static_cast<size_t>(kind);
    return index < names_.size() ? names_[index] : kNone;
}

bool GLNameCensus::Contains(GLObjectKind kind, unsigned name) const {
    const std::vector<unsigned>& alive = names(kind);
    return std::binary_search(alive.begin(), alive.end(), name);
}

}  // namespace ffglhost
