#include "platform/DebugOutput.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace platform {

void WriteDebuggerOutput(const char* text) {
#if defined(_WIN32)
    OutputDebugStringA(text);
#else
    (void)text;
#endif
}

}  // namespace platform
