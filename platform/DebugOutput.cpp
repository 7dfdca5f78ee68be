/*
 * Sends text to the debugger, and log lines to standard output as well, both from one string that
 * already ends in its newline.
 */
#include "platform/DebugOutput.h"

#include <cstdio>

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

void WriteLogLine(const std::string& text) {
    const std::string line = text + "\n";
    WriteDebuggerOutput(line.c_str());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace platform
