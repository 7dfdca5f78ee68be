// Plugin tests include GLEW in the same files as these headers; GLEW refuses
// to follow any other GL header, so ours must pull in none.
#include "host/core/CheckedHost.h"
#include "host/core/GLContext.h"
#include "host/core/GLDebugOutput.h"
#include "host/core/GLNameCensus.h"
#include "host/core/GLStateSnapshot.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "host/core/Keyframes.h"
#include "host/core/OwnedGLName.h"
#include "host/core/ParameterTable.h"
#include "host/core/PixelReadback.h"
#include "host/core/PluginLibrary.h"
#include "host/core/PluginSession.h"
#include "host/media/BicubicKernel.h"
#include "host/media/ContactSheet.h"
#include "host/media/DemoClip.h"
#include "host/media/MediaFrame.h"
#include "host/media/MediaReader.h"
#include "host/media/MediaWriter.h"
#include "host/media/PictureConversion.h"
#include "host/media/Png.h"
#include "host/media/Progress.h"
#include "host/media/RgbaToYuv420.h"
#include "host/media/Yuv420ToRgba.h"

#if defined(__gl_h_) || defined(__GL_H__) || defined(__gl_glcorearb_h_) || defined(__gl_glext_h_) || \
    defined(__glext_h_) || defined(__egl_h_) || defined(__eglext_h_)
#error "a public ffglhost header includes a GL or EGL header"
#endif
