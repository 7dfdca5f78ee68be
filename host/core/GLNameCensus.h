// Which GL object names are alive in the current context. Taken before a
// plugin instance is made and after it is gone, the difference is what the
// plugin leaked (or, the other way round, what of ours it deleted).
#pragma once

#include <string>
#include <vector>

namespace ffglhost {

enum class GLObjectKind {
    Texture,
    Framebuffer,
    Renderbuffer,
    Buffer,
    VertexArray,
    Program,
    Shader,
    Query,
    Sampler,
    ProgramPipeline,
    TransformFeedback,
};

const char* GLObjectKindName(GLObjectKind kind);

class GLNameCensus {
public:
    // Probes names 1..probeUpTo with the glIs* query of each kind. Mesa hands
    // out names in sequence, so a few thousand covers any test. Objects that
    // were generated but never bound do not exist yet as far as glIs* is
    // concerned, for framebuffers, vertex arrays and queries in particular.
    static GLNameCensus Capture(unsigned probeUpTo = 4096);

    // "texture 17" for each name alive in after but not here.
    std::vector<std::string> Added(const GLNameCensus& after) const;
    // "texture 17" for each name alive here but not in after.
    std::vector<std::string> Removed(const GLNameCensus& after) const;

    const std::vector<unsigned>& names(GLObjectKind kind) const;
    bool Contains(GLObjectKind kind, unsigned name) const;

private:
    std::vector<std::vector<unsigned>> names_;  // sorted, indexed by GLObjectKind
};

}  // namespace ffglhost
