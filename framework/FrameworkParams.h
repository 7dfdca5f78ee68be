// The host parameters every effect of the series gets behind its own.
#pragma once

#include <string>

#include "sdk/Params.h"

namespace framework {

// Scope and Mask_Source defaults chosen by an effect.
enum DefaultMask : int { kMaskPersonAlpha = 0, kMaskPersonLuma = 1, kMaskFullFrame = 2 };

// The framework's parameters in host order: the four motion parameters when
// `withMotion`, Studio_3D when `make3D`, then the ten that are always there.
ffglqs::ParamVector MakeFrameworkParams(bool withMotion, bool make3D, int defaultMask);

// The name shown to the host: every underscore becomes a space.
std::string DisplayNameOf(const std::string& name);

}  // namespace framework
