// The driver's own complaints about a plugin: GL debug output (GL_KHR_debug),
// kept while a plugin call is in progress. A host that switches it on hears
// what glGetError never says: a shader that fails to compile, a warning the
// compiler gives, a call that works but is undefined or slow.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ffglhost {

// Switches debug output on in the current context, synchronous so every
// message arrives on the thread of the call that raised it, inside that
// call. Messages of medium or high severity raised while a DebugMessageScope
// is open on that thread are kept by it; all others are dropped. False, with
// the reason in *error, when the context has no GL_KHR_debug.
bool EnableDebugOutput(std::string* error = nullptr);

// Open around one plugin call on this thread; CheckedHost opens one around
// every call it makes. Costs nothing where debug output is off.
class DebugMessageScope {
public:
    DebugMessageScope();
    ~DebugMessageScope();
    DebugMessageScope(const DebugMessageScope&) = delete;
    DebugMessageScope& operator=(const DebugMessageScope&) = delete;

    // Stops listening and hands over what arrived, one line a message:
    // "GL debug message (high severity, API error): ...".
    std::vector<std::string> Close();

    // For the driver's callback only.
    void Keep(std::string line) { lines_.push_back(std::move(line)); }

private:
    DebugMessageScope* outer_;
    bool open_ = true;
    std::vector<std::string> lines_;
};

}  // namespace ffglhost
