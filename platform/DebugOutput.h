// The debugger's output channel: OutputDebugString on Windows; other systems
// have no such channel and drop the text.
#pragma once

namespace platform {

void WriteDebuggerOutput(const char* text);

}  // namespace platform
