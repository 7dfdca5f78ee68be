#include "effects/quillorine/Ovik_Quillorine.h"

#include "effects/quillorine/QuillorineGLSL.h"
#include "framework/FrameworkParams.h"

using ffglqs::ParamRange;

Ovik_Quillorine::Ovik_Quillorine() {
    AddParam(ParamRange::Create("Amp", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Freq", 8.0f, {1.0f, 30.0f}));
    AddParam(ParamRange::Create("Split", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Speed", 1.0f, {0.0f, 4.0f}));
    AddParam(ParamRange::Create("Darken", 0.65f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));
    SetupEffect(kQuillorineGLSL, /*make3D=*/true, /*autoMaterial=*/6, framework::kMaskFullFrame);
}

Ovik_Quillorine::~Ovik_Quillorine() = default;
