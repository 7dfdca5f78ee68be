#include "host/core/CheckedHost.h"

#include <cstring>

#include "host/core/GL.h"
#include "host/core/GLDebugOutput.h"
#include "host/core/GLStateSnapshot.h"

namespace ffglhost {
namespace {

// Bounded: a lost context may report errors forever.
constexpr int kMaxErrorsDrained = 64;

std::string GLErrorName(GLenum error) {
    switch (error) {
        case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
        case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
        case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
        case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
        case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
        case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
        case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
        case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
        default: return std::to_string(error);
    }
}

std::vector<std::string> DrainErrors() {
    std::vector<std::string> errors;
    for (int i = 0; i < kMaxErrorsDrained; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        errors.push_back("GL error " + GLErrorName(error));
    }
    return errors;
}

}  // namespace

template <typename CallFn>
auto CheckedHost::Checked(const char* callName, CallFn&& call) {
    // Errors raised before the call are the host's, not the plugin's.
    DrainErrors();
    const GLStateSnapshot before = GLStateSnapshot::Capture();
    // Closed before the host's own calls below, whose messages are not the plugin's.
    DebugMessageScope debug;
    auto result = call();
    const std::vector<std::string> messages = debug.Close();
    // Read errors before capturing again so only the plugin's are counted.
    Record(callName, DrainErrors());
    Record(callName, messages);
    Record(callName, before.Differences(GLStateSnapshot::Capture()));
    return result;
}

void CheckedHost::Record(const char* callName, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        violations_.push_back(std::string(callName) + ": " + line);
}

FFInstanceID CheckedHost::Instantiate(const FFGLViewportStruct& viewport) {
    FFInstanceID instance = Checked("InstantiateGL", [&] { return library_.InstantiateGL(viewport); });
    // Host info belongs to an instance: sent with none, the plugin has nowhere
    // to keep it. Plugins older than the code may refuse it, which is no fault.
    if (instance)
        library_.SetHostInfo(info_.name.c_str(), info_.version.c_str(), instance);
    return instance;
}

uint32_t CheckedHost::Process(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs,
                              unsigned hostFbo) {
    // The plugin may keep neither pointer past the call, so locals will do.
    std::vector<FFGLTextureStruct> textures = inputs;
    std::vector<FFGLTextureStruct*> pointers;
    for (FFGLTextureStruct& texture : textures)
        pointers.push_back(&texture);
    ProcessOpenGLStruct frame;
    std::memset(&frame, 0, sizeof frame);
    frame.numInputTextures = static_cast<FFUInt32>(pointers.size());
    frame.inputTextures = pointers.empty() ? nullptr : pointers.data();
    frame.HostFBO = hostFbo;
    return Checked("ProcessOpenGL", [&] { return library_.ProcessOpenGL(instance, frame); });
}

uint32_t CheckedHost::Deinstantiate(FFInstanceID instance) {
    return Checked("DeinstantiateGL", [&] { return library_.DeinstantiateGL(instance); });
}

uint32_t CheckedHost::Resize(FFInstanceID instance, const FFGLViewportStruct& viewport) {
    return Checked("Resize", [&] { return library_.Resize(instance, viewport); });
}

}  // namespace ffglhost
