// Small effects built on FXBase that exercise framework paths the shipping
// effect does not take: effect memory, their own motion handling, inertia.
#pragma once

#include <string>

#include "framework/FXBase.h"
#include "framework/FrameworkParams.h"
#include "framework/ParamNames.h"
#include "support/FXBaseInternals.h"

namespace vqtest {

// Options of a test effect, applied in the constructor in the order an
// effect must use: memory switches, own parameters, then SetupEffect.
struct TestEffectSetup {
    std::string glsl =
        "void main()\n{\n    fragColor = srcPM( i_uv / maxUV );\n}\n";
    bool ownParams = true;        // Level and Volume_3D
    bool ownMotionSens = false;   // declares its own Motion_Sens
    bool make3D = false;
    int autoMaterial = 0;
    int defaultMask = framework::kMaskFullFrame;
    bool pre = false;
    bool state = false;
    int echo = 0;
    float delay = -1.0f;          // at 0 or above: declares its own Delay with this value
};

class ConfiguredEffect : public FXBase {
public:
    explicit ConfiguredEffect(const TestEffectSetup& setup = {}) {
        if (setup.pre) EnablePre();
        if (setup.state) EnableState(1.0f, 2);
        if (setup.echo > 0) EnableHistory(setup.echo);
        if (setup.ownParams) {
            AddParam(ffglqs::ParamRange::Create("Level", 0.5f, {0.0f, 1.0f}));
            AddParam(ffglqs::ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
        }
        if (setup.ownMotionSens) AddParam(ffglqs::ParamRange::Create("Motion_Sens", 0.3f, {0.0f, 1.0f}));
        if (setup.delay >= 0.0f) AddParam(ffglqs::ParamRange::Create(framework::names::kDelay, setup.delay, {0.0f, 2.0f}));
        SetupEffect(setup.glsl.c_str(), setup.make3D, setup.autoMaterial, setup.defaultMask);
    }

    using FXBase::brandEnabled;
};

// A configured effect whose framework state tests can read back.
using TestEffect = FXBaseInternals<ConfiguredEffect>;

// Effect texts with a pre-pass and a state pass of their own.
inline const char* MemoryEffectGlsl() {
    return "vec4 fxPre( vec2 uv ) { return srcPM( uv ) * 2.0 - 1.0; }\n"
           "vec4 fxState( vec2 uv ) { return stateAt( uv ) * 0.9 + srcPM( uv ) * 0.1; }\n"
           "void main()\n{\n    fragColor = safePM( preAt( i_uv / maxUV ) + stateAt( i_uv / maxUV ) );\n}\n";
}

}  // namespace vqtest
