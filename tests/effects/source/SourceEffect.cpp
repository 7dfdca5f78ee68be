#include "tests/effects/source/SourceEffect.h"

#include "sdk/Scoped.h"

// kSourceGLSL.glsl of this folder, compiled in by vq_add_effect.
extern const char kSourceGLSL[];

using ffglqs::ParamRange;

SourceEffect::SourceEffect() {
    SetMinInputs(0);
    SetMaxInputs(0);
    AddParam(ParamRange::Create("Level", 0.25f, {0.0f, 1.0f}));
    SetFragmentShader(kSourceGLSL);
}

// Draws whatever the host hands in, inputs or none: a source reads no input.
FFResult SourceEffect::Render(ProcessOpenGLStruct*) {
    ffglex::ScopedShaderBinding program(shader.GetGLID());
    SendDefaultUniforms(shader, float(viewport().width), float(viewport().height));
    SendParams(shader);
    // The whole quad, not an input's content area.
    shader.Set("maxUV", 1.0f, 1.0f);
    quad.Draw();
    return ffgl::kSuccess;
}
