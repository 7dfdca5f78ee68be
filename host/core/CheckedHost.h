// Calls a plugin's GL entry points the way a host in a debug build does: any
// GL error raised inside the call, any debug message of medium or high
// severity (where the host switched debug output on, GLDebugOutput.h) and any
// change it leaves in the host's GL state is recorded as a violation,
// prefixed by the call's name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/core/PluginLibrary.h"
#include "sdk/FFGLTypes.h"

namespace ffglhost {

// What the host tells each instance about itself.
struct HostInfo {
    std::string name = "ffglhost";
    std::string version = "1.0";
};

class CheckedHost {
public:
    // The library must outlive this object.
    explicit CheckedHost(const PluginLibrary& library, HostInfo info = {})
        : library_(library), info_(std::move(info)) {}

    // Null when the plugin refuses. A new instance is then given the host info.
    FFInstanceID Instantiate(const FFGLViewportStruct& viewport);
    // hostFbo is the framebuffer the caller has bound for the plugin to draw into.
    uint32_t Process(FFInstanceID instance, const std::vector<FFGLTextureStruct>& inputs, unsigned hostFbo);
    uint32_t Deinstantiate(FFInstanceID instance);
    uint32_t Resize(FFInstanceID instance, const FFGLViewportStruct& viewport);

    const std::vector<std::string>& violations() const { return violations_; }
    void clearViolations() { violations_.clear(); }

    const PluginLibrary& library() const { return library_; }

private:
    template <typename CallFn>
    auto Checked(const char* callName, CallFn&& call);
    void Record(const char* callName, const std::vector<std::string>& lines);

    const PluginLibrary& library_;
    // Kept for the host's lifetime: a plugin may hold on to the texts.
    const HostInfo info_;
    std::vector<std::string> violations_;
};

}  // namespace ffglhost
