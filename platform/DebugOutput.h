// The debugger's output channel: OutputDebugString on Windows; other systems
// have no such channel and drop the text.
#pragma once

#include <string>

namespace platform {

void WriteDebuggerOutput(const char* text);

// A line for whoever watches the plugin: the debugger's channel and standard
// output, flushed, since a host may never close it.
void WriteLogLine(const std::string& text);

}  // namespace platform
