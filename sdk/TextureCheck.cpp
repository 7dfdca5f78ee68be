#include "sdk/TextureCheck.h"

#include <GL/glew.h>

namespace ffglex {

std::optional<Texture2DShape> Query2DTexture(unsigned name) {
    if (name == 0 || !glIsTexture(name)) return std::nullopt;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    // GL 4.1 cannot ask a texture for its target; a bind to the wrong one
    // fails with GL_INVALID_OPERATION and leaves the binding as it was.
    glBindTexture(GL_TEXTURE_2D, name);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    if (GLuint(bound) != name) {
        glGetError();  // the failed bind's, which the host must not see
        return std::nullopt;
    }
    Texture2DShape shape;
    GLint format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &shape.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &shape.height);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    shape.internalFormat = unsigned(format);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return shape;
}

}  // namespace ffglex
