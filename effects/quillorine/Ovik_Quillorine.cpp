#include "effects/quillorine/Ovik_Quillorine.h"

#include "framework/FrameworkParams.h"

// The effect's fragment text, kQuillorineGLSL.glsl of this folder compiled in
// by vq_add_effect: a block of general helpers, then main(), which bends the
// picture with two multiplied travelling waves in soft horizontal bands and
// splits the colour channels along the bend.
extern const char kQuillorineGLSL[];

using ffglqs::ParamRange;

Ovik_Quillorine::Ovik_Quillorine() {
    AddParam(ParamRange::Create("Amp", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Freq", 8.0f, {1.0f, 30.0f}));
    AddParam(ParamRange::Create("Split", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Speed", 1.0f, {0.0f, 4.0f}));
    AddParam(ParamRange::Create("Darken", 0.65f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    EffectOptions options;
    options.make3D = true;
    options.autoMaterial = debris::Preset::kLight;
    options.defaultMask = framework::kMaskFullFrame;
    SetupEffect(kQuillorineGLSL, options);
}

Ovik_Quillorine::~Ovik_Quillorine() = default;
