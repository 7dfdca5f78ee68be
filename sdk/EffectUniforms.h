// What the quick-start layer sends every program built from an effect's
// text besides its textures: the standard uniforms (clock, beat and the
// `resolution` of the picture it draws) and one uniform per parameter. Free
// functions of the values, so a frame that was handed them sends them with
// no plugin at hand.
#pragma once

#include <cstdint>

#include "sdk/Params.h"
#include "sdk/ShaderProgram.h"

namespace ffglqs {

// The standard uniforms of one host frame but `resolution`, which depends on
// the picture drawn: `time`, `deltaTime`, `frame`, `bpm` and `phase`.
struct DefaultUniforms {
    float time = 0.0f;
    float deltaTime = 0.0f;
    uint32_t frame = 0;
    float bpm = 120.0f;
    float phase = 0.0f;
};

// The standard uniforms on `program`, `resolution` the width × height of the
// picture it draws: the one place `resolution` is sent.
void SendDefaultUniforms(ffglex::ShaderProgram& program, const DefaultUniforms& values, float width, float height);

// Every parameter's uniform on `program`, grouped as BuildParamUniforms
// declares them.
void SendParams(ffglex::ShaderProgram& program, const ParamVector& params);

}  // namespace ffglqs
