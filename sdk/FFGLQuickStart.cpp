#include "sdk/FFGLQuickStart.h"

#include <cmath>
#include <cstdio>

#include "sdk/FragmentHeader.h"

namespace ffglqs {

namespace {

// Hue, saturation, brightness to RGB; hue 1 is hue 0.
void HsbToRgb(float h, float s, float v, float rgb[3]) {
    h = h >= 1.0f ? 0.0f : h;
    const float sector = h * 6.0f;
    const int i = int(std::floor(sector));
    const float f = sector - float(i);
    const float p = v * (1.0f - s), q = v * (1.0f - s * f), t = v * (1.0f - s * (1.0f - f));
    const float table[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const int row = ((i % 6) + 6) % 6;
    for (int c = 0; c < 3; ++c) rgb[c] = table[row][c];
}

}  // namespace

Plugin::Plugin() = default;

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return ffgl::kFail;
    const std::string fragment = BuildFragmentProgram(GetParams(), fragmentText_);
    // The main program, the largest, is started first and finished last, so a
    // driver that builds programs on threads of its own builds it beside the
    // effect's others.
    const bool ready = shader.Start(vertexText_, fragment, "effect main") && quad.Initialise() &&
                       Init() == ffgl::kSuccess;
    const bool built = shader.Finish();
    if (!ready || !built) {
        DeInitGL();
        return ffgl::kFail;
    }
    StoreViewport(*viewport);
    return ffgl::kSuccess;
}

FFResult Plugin::DeInitGL() {
    shader.Release();
    quad.Release();
    Clean();
    return ffgl::kSuccess;
}

const char* Plugin::GetParameterDisplay(unsigned index) {
    const Param* param = GetParamInfo(index);
    if (!param) return nullptr;
    if (param->IsTextual()) return param->GetText().c_str();
    if (param->GetNumElements() > 0) {
        const long element = std::lround(param->GetValue());
        if (element >= 0) {
            if (const std::string* name = param->GetElementName(size_t(element))) return name->c_str();
        }
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", double(param->GetValue()));
    displayText_ = text;
    return displayText_.c_str();
}

FFResult Plugin::SetFloatParameter(unsigned index, float value) {
    Param* param = GetParamInfo(index);
    // Finite values are stored as they come, out of range or not; a NaN or an
    // infinity reaches shaders and CPU rounding alike, so it is refused.
    if (!param || param->IsTextual() || !std::isfinite(value)) return ffgl::kFail;
    param->SetValue(value);
    return ffgl::kSuccess;
}

FFResult Plugin::SetTextParameter(unsigned index, const char* value) {
    Param* param = GetParamInfo(index);
    if (!param || !param->IsTextual()) return ffgl::kFail;
    param->SetText(value ? value : "");
    return ffgl::kSuccess;
}

float Plugin::GetFloatParameter(unsigned index) {
    const Param* param = GetParamInfo(index);
    return param ? param->GetValue() : 0.0f;
}

const char* Plugin::GetTextParameter(unsigned index) {
    const Param* param = GetParamInfo(index);
    return param && param->IsTextual() ? param->GetText().c_str() : nullptr;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
    clock_.Tick(hostTime());
    Update();
    return Render(frame);
}

void Plugin::SetSampleRate(unsigned rate) { StoreSampleRate(rate); }

FFResult Plugin::Init() { return ffgl::kSuccess; }

void Plugin::Update() {}

FFResult Plugin::Render(ProcessOpenGLStruct*) { return ffgl::kSuccess; }

void Plugin::Clean() {}

void Plugin::SetParamDisplayName(size_t index, std::string displayName) {
    if (Param* param = GetParamInfo(index)) param->SetDisplayName(std::move(displayName));
}

void Plugin::SendDefaultUniforms(ffglex::ShaderProgram& program, float width, float height) {
    program.Set("time", clock_.time());
    program.Set("deltaTime", clock_.deltaTime());
    program.Set("frame", int(clock_.frameCount()));
    program.Set("resolution", width, height);
    program.Set("bpm", bpm());
    program.Set("phase", barPhase());
}

void Plugin::SendParams(ffglex::ShaderProgram& program) {
    const ParamVector& params = GetParams();
    for (size_t i = 0; i < params.size();) {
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

Effect::Effect() { SetVertexShader(kEffectVertexShader); }

}  // namespace ffglqs
