/*
 * Assembles the GLSL source of an effect from fixed text and the parameter list. GroupAt decides
 * which neighbouring parameters share a uniform, and BuildParamUniforms steps through the list by
 * the counts it returns. BuildFragmentProgram then puts the declarations ahead of the effect's own
 * text, so that text can use them.
 */
#include "sdk/FragmentHeader.h"

namespace ffglqs {

// GLSL wants #version before anything else, so this comes first and an effect's body must not
// carry its own.
const char* const kFragmentHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

const char* const kEffectInputs =
    "in vec2 i_uv;\n"
    "uniform sampler2D inputTexture;\n";

const char* const kEffectVertexShader =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "uniform vec2 maxUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = vPosition;\n"
    "    i_uv = vUV * maxUV;\n"
    "}\n";

namespace {

const char* GlslType(UniformKind kind) {
    switch (kind) {
        case UniformKind::Bool: return "bool";
        case UniformKind::Float: return "float";
        case UniformKind::Vec3: return "vec3";
        case UniformKind::Vec4: return "vec4";
        case UniformKind::None: break;
    }
    return nullptr;
}

bool TypesFollow(const ParamVector& params, size_t index, FFUInt32 first, size_t count) {
    // Checked before the loop so that a run cut short by the end of the list is no match and no
    // index passes the end.
    if (index + count > params.size()) return false;
    for (size_t i = 0; i < count; ++i)
        if (params[index + i]->GetType() != first + FFUInt32(i)) return false;
    return true;
}

}  // namespace

// `index` must be below the list's size; it is not checked.
UniformGroup GroupAt(const ParamVector& params, size_t index) {
    const FFUInt32 type = params[index]->GetType();
    // An incomplete run falls through: a red without green and blue after it becomes a plain
    // float.
    if (type == ffgl::kTypeRed && TypesFollow(params, index, ffgl::kTypeRed, 3)) return {3, UniformKind::Vec3};
    if (type == ffgl::kTypeHue && TypesFollow(params, index, ffgl::kTypeHue, 4)) return {4, UniformKind::Vec4};
    if (type == ffgl::kTypeBoolean || type == ffgl::kTypeEvent) return {1, UniformKind::Bool};
    if (type == ffgl::kTypeBuffer) return {1, UniformKind::None};
    return {1, UniformKind::Float};
}

std::string BuildParamUniforms(const ParamVector& params) {
    std::string text;
    for (size_t i = 0; i < params.size();) {
        const UniformGroup group = GroupAt(params, i);
        // Null for a buffer, which is skipped. A group takes its first parameter's name: red,
        // green, blue and a standard one give a vec3 named after the red, then a float.
        if (const char* type = GlslType(group.kind))
            text.append("uniform ").append(type).append(" ").append(params[i]->GetName()).append(";\n");
        i += group.count;
    }
    return text;
}

std::string BuildFragmentProgram(const ParamVector& params, const std::string& body) {
    std::string text(kFragmentHeader);
    text.append(kEffectInputs);
    text.append(BuildParamUniforms(params));
    text.append(body);
    return text;
}

}  // namespace ffglqs
