// Plugin tests include GLEW in the same files as these headers; GLEW refuses
// to follow any other GL header, so ours must pull in none.
#include "host/CheckedHost.h"
#include "host/ContactSheet.h"
#include "host/DemoClip.h"
#include "host/GLContext.h"
#include "host/GLNameCensus.h"
#include "host/GLStateSnapshot.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"
#include "host/Keyframes.h"
#include "host/MediaFrame.h"
#include "host/MediaReader.h"
#include "host/MediaWriter.h"
#include "host/OwnedGLName.h"
#include "host/ParameterTable.h"
#include "host/PluginLibrary.h"
#include "host/Png.h"
#include "host/Progress.h"

#if defined(__gl_h_) || defined(__GL_H__) || defined(__gl_glcorearb_h_) || defined(__gl_glext_h_) || \
    defined(__glext_h_) || defined(__egl_h_) || defined(__eglext_h_)
#error "a public ffglhost header includes a GL or EGL header"
#endif
