// The library's two exports. Everything else stays hidden.
#include "plugin/Dispatch.h"

#if defined(_WIN32)
// C linkage keeps the exported names unmangled, so the host can look them up by name.
#define VQ_EXPORT extern "C" __declspec(dllexport)
#else
#define VQ_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Needs no try block, since Dispatch turns exceptions into failures.
VQ_EXPORT FFMixed FFGL_CALL plugMain(FFUInt32 functionCode, FFMixed inputValue, FFInstanceID instanceID) {
    return plugin::Dispatch(functionCode, inputValue, instanceID);
}

VQ_EXPORT void SetLogCallback(FFGLLogFunc log) { plugin::StoreLogCallback(log); }
