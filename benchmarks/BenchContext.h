// The headless GL context both in-process benchmark tools draw in, with the
// plugin's entry points loaded and the demo clock on, so runs compare frame
// for frame.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/core/GLContext.h"
#include "plugin/GLLoader.h"

namespace vqbench {

// A current context, or null after saying why on stderr.
inline std::unique_ptr<ffglhost::GLContext> OpenBenchContext() {
    setenv("FX_DEMO_CLOCK", "1", 1);
    std::string error;
    std::unique_ptr<ffglhost::GLContext> context = ffglhost::GLContext::Create(&error);
    if (!context || !context->MakeCurrent() || !plugin::EnsureGLEntryPointsLoaded()) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return nullptr;
    }
    return context;
}

}  // namespace vqbench
