/*
 * Writes an effect's clock, beat and parameter values into the uniforms of a shader program.
 * SendDefaultUniforms sets a fixed list of names. SendParams walks the parameters in the groups
 * GroupAt finds, so neighbours can share one vector, and turns HSB colours into RGB.
 */
#include "sdk/EffectUniforms.h"

#include <cmath>

#include "sdk/FragmentHeader.h"

namespace ffglqs {
namespace {

// Hue, saturation, brightness to RGB; hue 1 is hue 0.
void HsbToRgb(float h, float s, float v, float rgb[3]) {
    h = h >= 1.0f ? 0.0f : h;
    // Hue 0.5 gives sector 3 and f 0, so row 3, (p, q, v); at full saturation and brightness that
    // is (0, 1, 1), cyan.
    const float sector = h * 6.0f;
    const int i = int(std::floor(sector));
    const float f = sector - float(i);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    // The second modulo keeps a negative hue inside the table: i = -1 gives row 5.
    const int row = ((i % 6) + 6) % 6;
    for (int c = 0; c < 3; ++c) rgb[c] = table[row][c];
}

}  // namespace

void SendDefaultUniforms(ffglex::ShaderProgram& program, const DefaultUniforms& values, float width, float height) {
    program.Set("time", values.time);
    program.Set("deltaTime", values.deltaTime);
    program.Set("frame", int(values.frame));
    program.Set("resolution", width, height);
    program.Set("bpm", values.bpm);
    program.Set("phase", values.phase);
}

void SendParams(ffglex::ShaderProgram& program, const ParamVector& params) {
    for (size_t i = 0; i < params.size();) {
        // A group goes out under its first parameter's name. Its count must be at least 1, or the
        // loop would never advance.
        const UniformGroup group = GroupAt(params, i);
        const char* name = params[i]->GetName().c_str();
        switch (group.kind) {
            case UniformKind::Vec3:
                program.Set(name, params[i]->GetValue(), params[i + 1]->GetValue(), params[i + 2]->GetValue());
                break;
            case UniformKind::Vec4: {
                float rgb[3];
                HsbToRgb(params[i]->GetValue(), params[i + 1]->GetValue(), params[i + 2]->GetValue(), rgb);
                program.Set(name, rgb[0], rgb[1], rgb[2], params[i + 3]->GetValue());
                break;
            }
            case UniformKind::Bool: program.Set(name, params[i]->GetValue() != 0.0f ? 1 : 0); break;
            case UniformKind::Float: program.Set(name, params[i]->GetValue()); break;
            case UniformKind::None: break;
        }
        i += group.count;
    }
}

}  // namespace ffglqs
