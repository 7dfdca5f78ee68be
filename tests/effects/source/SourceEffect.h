// The smallest source: no input, a picture of its own coordinates. It stands
// on the SDK's quick-start layer, as a plugin author's source would, since the
// effect framework needs an input to work on.
#pragma once

#include "sdk/FFGLQuickStart.h"

class SourceEffect : public ffglqs::Effect {
public:
    SourceEffect();
    FFResult Render(ProcessOpenGLStruct* frame) override;
};
