// What keeps ffgl-render from losing a user's file: an output that is one of
// the inputs, or one that is already there without --overwrite, stops the
// render before anything is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/tools/RenderOptions.h"

namespace ffglrender {

// Why the outputs must not be written, in one line; nothing when they may.
std::optional<std::string> OutputRefusal(const Options& o);

}  // namespace ffglrender
