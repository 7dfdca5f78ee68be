/*
 * Runs a plugin's life around four hooks: Init and Clean bracket the GL resources, Update and
 * Render run once per frame after the clock ticks. Parameter calls go by index to the shared
 * table, whose values the next SendParams passes to a program. Parameters and shader texts must be
 * in place before InitGL, which builds the main program from them.
 */
#include "sdk/FFGLQuickStart.h"

#include <cmath>
#include <cstdio>

#include "sdk/FragmentHeader.h"

namespace ffglqs {

Plugin::Plugin() = default;

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return ffgl::kFail;
    // The uniform declarations are fixed here, so a parameter added later has none in this
    // program.
    const std::string fragment = BuildFragmentProgram(GetParams(), fragmentText_);
    // The main program, the largest, is started first and finished last, so a
    // driver that builds programs on threads of its own builds it beside the
    // effect's others.
    const bool ready = shader.Start(vertexText_, fragment, "effect main") && quad.Initialise() &&
                       Init() == ffgl::kSuccess;
    // Finish runs even when a step above failed; the && chain skips the quad and Init once Start
    // fails.
    const bool built = shader.Finish();
    if (!ready || !built) {
        // Clean can therefore run without Init having run, and an override must cope with that.
        DeInitGL();
        return ffgl::kFail;
    }
    // Stored last, so viewport() still holds its earlier value while Init runs.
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
        // The value is an element index once rounded: 1.6 picks element 2. A negative one would
        // become a huge size_t, so it falls through to the number, as does an index without a
        // name.
        const long element = std::lround(param->GetValue());
        if (element >= 0) {
            if (const std::string* name = param->GetElementName(size_t(element))) return name->c_str();
        }
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", double(param->GetValue()));
    // Kept in a member so the returned pointer outlives this call; the next numeric display
    // overwrites it.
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
    // Ticked first, so Update and Render see this frame's time.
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

DefaultUniforms Plugin::DefaultUniformValues() const {
    return {clock_.time(), clock_.deltaTime(), clock_.frameCount(), bpm(), barPhase()};
}

void Plugin::SendDefaultUniforms(ffglex::ShaderProgram& program, float width, float height) {
    ffglqs::SendDefaultUniforms(program, DefaultUniformValues(), width, height);
}

void Plugin::SendParams(ffglex::ShaderProgram& program) { ffglqs::SendParams(program, GetParams()); }

// The fragment text is left to the subclass, which must read `i_uv` as this vertex program writes
// it.
Effect::Effect() { SetVertexShader(kEffectVertexShader); }

}  // namespace ffglqs
