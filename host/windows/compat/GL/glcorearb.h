// The shared host sources include the core-profile header and call GL
// functions directly, which a Linux libGL exports. On Windows opengl32.dll
// exports only OpenGL 1.1, so the Windows host routes every GL name through
// GLEW instead; glewInit runs once its context is current.
#pragma once

#include <GL/glew.h>
