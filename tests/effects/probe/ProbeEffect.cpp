#include "tests/effects/probe/ProbeEffect.h"

// kProbeGLSL.glsl of this folder, compiled in by vq_add_effect.
extern const char kProbeGLSL[];

using ffglqs::ParamRange;

ProbeEffect::ProbeEffect() {
    AddParam(ParamRange::Create("Level", 0.75f, {0.0f, 1.0f}));
    SetupEffect(kProbeGLSL, EffectOptions{});
}
