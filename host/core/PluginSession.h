// One plugin instance driven as a host drives it: the instance, the host
// framebuffer it draws into, and the contract check around every call. Every
// host here drives instances through it: ffgl-render, the Windows host, the
// GL tests and the stress tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/CheckedHost.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/PluginLibrary.h"
#include "sdk/FFGLTypes.h"

namespace ffglhost {

struct SessionSetup {
    // The host framebuffer.
    int width = 0;
    int height = 0;
    ColourFormat format = ColourFormat::Rgba8;
    // The viewport the instance is told when it is not the framebuffer's
    // (negative: the framebuffer's). The plugin then works at that size
    // while only the framebuffer's pixels are drawn; 0 is a host's mistake
    // the plugin must survive.
    int viewportWidth = -1;
    int viewportHeight = -1;
    HostInfo host;
};

// The index of the parameter named exactly `name`, or -1.
int ParameterIndex(const PluginLibrary& plugin, const std::string& name);

class PluginSession {
public:
    // Makes the framebuffer and instantiates with it bound, as a host does.
    // ok() says whether both worked, error() why not. The library must
    // outlive the session, and its context be current for every call.
    PluginSession(const PluginLibrary& plugin, const SessionSetup& setup);
    // Deinstantiates unless End() did.
    virtual ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    bool ok() const { return instance_ != nullptr; }
    const std::string& error() const { return error_; }
    FFInstanceID instance() const { return instance_; }
    const PluginLibrary& plugin() const { return host_.library(); }
    const HostFramebuffer& target() const { return target_; }

    // A parameter by its exact name, in its own units; kFail when the plugin
    // has none by that name.
    uint32_t Set(const std::string& name, float value);
    uint32_t SetTime(double seconds);
    // The viewport of the frames that follow; with `resize` the instance is
    // told as well.
    uint32_t SetViewport(int width, int height, bool resize);

    // One frame as a host draws it: the framebuffer cleared to transparent
    // black (unless ClearForNextFrame did) and bound with the viewport set,
    // the call, the default framebuffer bound again.
    uint32_t Frame(const std::vector<FFGLTextureStruct>& inputs);
    // Clears the framebuffer for the next Frame now and hands the GL its
    // work, so that the clear runs while the caller goes on with other
    // things, where Frame would wait for it. Call it once whatever reads
    // this frame is queued: the GL runs the clear after that read.
    void ClearForNextFrame();
    // The framebuffer's pixels, bottom row first.
    std::vector<uint8_t> ReadPixels() const { return target_.ReadPixels(); }
    std::vector<float> ReadPixelsFloat() const { return target_.ReadPixelsFloat(); }

    // Deinstantiates; kSuccess when there was nothing left to end.
    uint32_t End();

    // Breaches of the host contract so far (GL errors, state left changed),
    // each prefixed by its call.
    const std::vector<std::string>& violations() const { return host_.violations(); }
    std::vector<std::string> TakeViolations();

private:
    CheckedHost host_;
    std::string error_;  // before target_, which may write it as it is made
    HostFramebuffer target_;
    bool clearedAhead_ = false;  // by ClearForNextFrame, since the last Frame
    FFInstanceID instance_ = nullptr;
    int viewportWidth_ = 0;
    int viewportHeight_ = 0;
};

}  // namespace ffglhost
