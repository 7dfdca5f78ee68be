#include "sdk/GLErrors.h"

#include <GL/glew.h>

namespace ffglex {

bool TakeGLErrors() {
    bool any = false;
    // Bounded: a lost context can answer GL_CONTEXT_LOST on every call.
    for (int drained = 0; drained < 16 && glGetError() != GL_NO_ERROR; ++drained) any = true;
    return any;
}

}  // namespace ffglex
