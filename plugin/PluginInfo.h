// What the host is told about the plugin, and the factory of its instances.
#pragma once

#include "sdk/FFGLPlugin.h"

namespace plugin {

const PluginInfoStruct& GetPluginInfo();
const PluginExtendedInfoStruct& GetPluginExtendedInfo();

// Input frames the effect takes, as capabilities 10 and 11 report them.
constexpr unsigned kMinInputFrames = 1;
constexpr unsigned kMaxInputFrames = 1;

// Allocates and constructs one effect instance; throws only on allocation
// failure.
CFFGLPlugin* CreateEffectInstance();

}  // namespace plugin
