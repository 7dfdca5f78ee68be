// One headless GL context and one loaded plugin, shared by every GL test of
// the process (creating contexts is the slow part on a CPU rasterizer).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/GLContext.h"
#include "host/core/PluginLibrary.h"

namespace vqtest {

// The shared context, current on the test thread.
ffglhost::GLContext& SharedContext();
// A second, independent context (created on first use; not made current).
ffglhost::GLContext& SecondContext();
// The built plugin, loaded once.
ffglhost::PluginLibrary& Plugin();

// Where tests leave pictures for a person to look at.
std::string ArtifactPath(const std::string& fileName);

// RGBA8 pixels of one colour.
std::vector<uint8_t> SolidPixels(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace vqtest
