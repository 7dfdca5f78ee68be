// The GL the host core calls. A Linux libGL exports every core function, so
// the core-profile header's prototypes serve; Windows' opengl32.dll exports
// only OpenGL 1.1, so there every name goes through GLEW, which the Windows
// host starts once its context is current.
#pragma once

#if defined(_WIN32)
#include <GL/glew.h>
#else
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES
#endif
#include <GL/glcorearb.h>
#endif
