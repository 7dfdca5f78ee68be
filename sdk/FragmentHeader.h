// The text the quick-start layer puts in front of every effect fragment
// program: version, output, standard uniforms, the effect inputs and one
// uniform per parameter. Also the effect vertex program that feeds `i_uv`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/Params.h"

namespace ffglqs {

// "#version 410 core", fragColor and the standard uniforms.
extern const char* const kFragmentHeader;
// `in vec2 i_uv;` and the input sampler.
extern const char* const kEffectInputs;
// gl_Position from attribute 0, i_uv = attribute 1 × maxUV.
extern const char* const kEffectVertexShader;

// One declaration per parameter in order: red/green/blue triples as one vec3,
// hue/saturation/brightness/alpha quadruples as one vec4, booleans and events
// as bool, buffers as nothing, anything else as float.
std::string BuildParamUniforms(const ParamVector& params);

// Header, effect inputs, parameter uniforms, then `body`.
std::string BuildFragmentProgram(const ParamVector& params, const std::string& body);

// How many parameters from `index` one uniform covers (3 for a colour triple,
// 4 for a hue quadruple, else 1), and what it is declared as.
enum class UniformKind { None, Bool, Float, Vec3, Vec4 };
struct UniformGroup {
    size_t count;
    UniformKind kind;
};
UniformGroup GroupAt(const ParamVector& params, size_t index);

}  // namespace ffglqs
