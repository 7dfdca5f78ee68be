// The host's plugin session as the GL tests use it: the built plugin (or
// another one) on the shared context, at a host framebuffer of its own size.
// Its contract violations fail the test as it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/InputTexture.h"
#include "host/core/PluginSession.h"

namespace vqtest {

class PluginSession : public ffglhost::PluginSession {
public:
    PluginSession(int width, int height);
    PluginSession(ffglhost::PluginLibrary& plugin, int width, int height);
    ~PluginSession() override;

    // Sets a parameter by its exact name, in its own units; fails the test
    // when the plugin refuses.
    void Set(const std::string& name, float value);

    // Renders one frame of `input` at host time `seconds` (the tests run on
    // the demo clock, so this is the effect's time) and reads it back:
    // RGBA8, bottom row first.
    std::vector<uint8_t> Render(const ffglhost::InputTexture& input, double seconds, uint32_t* result = nullptr);
    // The same for a texture the test made itself.
    std::vector<uint8_t> Render(const FFGLTextureStruct& input, double seconds, uint32_t* result = nullptr);
};

// Index of the parameter named exactly `name` of the built plugin, or -1.
int ParamIndex(const std::string& name);

}  // namespace vqtest
