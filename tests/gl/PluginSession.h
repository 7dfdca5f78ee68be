// One instance of the built plugin (or another one), driven through plugMain
// as a host drives it, drawing into a host framebuffer of its own size. Every
// GL call is checked against the host contract; violations() lists what went
// wrong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/CheckedHost.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"

namespace vqtest {

class PluginSession {
public:
    PluginSession(int width, int height);
    PluginSession(ffglhost::PluginLibrary& plugin, int width, int height);
    ~PluginSession();
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    bool ok() const { return instance_ != nullptr; }
    FFInstanceID instance() const { return instance_; }

    // Sets a parameter by its exact name, in its own units.
    void Set(const std::string& name, float value);

    // Renders one frame of `input` at host time `seconds` (the tests run on
    // the demo clock, so this is the effect's time) and reads it back:
    // RGBA8, bottom row first. The framebuffer is cleared to `clear` first.
    std::vector<uint8_t> Render(const ffglhost::InputTexture& input, double seconds, uint32_t* result = nullptr);
    // The same for a texture the test made itself.
    std::vector<uint8_t> Render(const FFGLTextureStruct& input, double seconds, uint32_t* result = nullptr);

    const std::vector<std::string>& violations() const { return host_.violations(); }

private:
    int width_, height_;
    ffglhost::PluginLibrary& plugin_;
    ffglhost::CheckedHost host_;
    ffglhost::HostFramebuffer output_;
    FFInstanceID instance_ = nullptr;
};

// Index of the parameter named exactly `name` (of the built plugin unless
// another is named), or -1.
int ParamIndex(const std::string& name);
int ParamIndex(ffglhost::PluginLibrary& plugin, const std::string& name);

}  // namespace vqtest
