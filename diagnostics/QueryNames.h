// Query names for GPU timestamps, all or none.
#pragma once

#include <GL/glew.h>

#include <algorithm>

namespace diagnostics {

// `count` names into `names`, or none (all zero) when GL gives fewer: a
// timestamp written to name 0 is a GL error on every frame.
inline bool MakeQueryNames(GLsizei count, GLuint* names) {
    std::fill(names, names + count, 0u);
    glGenQueries(count, names);
    if (std::find(names, names + count, 0u) == names + count) return true;
    glDeleteQueries(count, names);  // zero names are ignored
    std::fill(names, names + count, 0u);
    return false;
}

}  // namespace diagnostics
