// What the host is told about the plugin, and the factory of its instances.
#pragma once

#include "sdk/FFGLPlugin.h"

namespace plugin {

const PluginInfoStruct& GetPluginInfo();
const PluginExtendedInfoStruct& GetPluginExtendedInfo();

// Allocates and constructs one effect instance; throws only on allocation
// failure.
CFFGLPlugin* CreateEffectInstance();

}  // namespace plugin
