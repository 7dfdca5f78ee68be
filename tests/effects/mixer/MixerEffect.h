// The smallest mixer: the first input faded into the second by one
// parameter. Each input keeps its own size and content area.
#pragma once

#include "sdk/FFGLQuickStart.h"

class MixerEffect : public ffglqs::Effect {
public:
    MixerEffect();
    // FF_FAIL unless two input textures with content arrive.
    FFResult Render(ProcessOpenGLStruct* frame) override;
};
