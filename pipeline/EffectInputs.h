// What every program built from an effect's text reads (the main, pre and
// state programs): the host's input and the fields, bound for the length of
// one pass, and the SDK's uniforms.
#pragma once

#include <GL/glew.h>

#include <optional>

#include "pipeline/FrameValues.h"
#include "pipeline/PassScope.h"
#include "sdk/EffectUniforms.h"
#include "sdk/ShaderProgram.h"

namespace pipeline {

// The texture unit of each framework sampler, the same in every effect program.
namespace units {
constexpr GLuint kInput = 0, kMask = 1, kMotion = 3, kPre = 4, kPhysics = 5, kReveal = 6, kState = 8, kEcho0 = 9,
                 kInertia = 15;
}

// The standard uniforms, `resolution` the width × height of the picture the
// program draws, and every parameter's uniform, as the frame was handed them.
inline void SendEffectUniforms(ffglex::ShaderProgram& program, const FrameValues& frame, float width, float height) {
    ffglqs::SendDefaultUniforms(program, frame.clock, width, height);
    ffglqs::SendParams(program, *frame.params);
}

// Binds the host's input and the three fields, and sends maxUV and fieldTexel.
// Every framework sampler is pointed at its own unit whether its texture is
// bound or not: an empty unit reads zero, where a sampler left at its default
// would read the input on unit 0.
class EffectInputs {
public:
    EffectInputs(ffglex::ShaderProgram& program, const FrameValues& frame, const FieldTextures& fields)
        : input_(units::kInput, frame.Input()), mask_(units::kMask, frame.Linear(fields.mask)),
          physics_(units::kPhysics, frame.Linear(fields.physics)) {
        if (fields.motion) motion_.emplace(units::kMotion, frame.Linear(fields.motion));
        struct SamplerUnit {
            const char* name;
            GLuint unit;
        };
        static const SamplerUnit kSamplers[] = {
            {"inputTexture", units::kInput}, {"maskField", units::kMask},      {"motionField", units::kMotion},
            {"preTex", units::kPre},         {"physField", units::kPhysics},   {"revealField", units::kReveal},
            {"stateTex", units::kState},     {"echoTex0", units::kEcho0},      {"echoTex1", units::kEcho0 + 1},
            {"echoTex2", units::kEcho0 + 2}, {"echoTex3", units::kEcho0 + 3}, {"inertiaField", units::kInertia}};
        for (const SamplerUnit& sampler : kSamplers) program.Set(sampler.name, int(sampler.unit));
        program.Set("maxUV", frame.maxU, frame.maxV);
        program.Set("fieldTexel", frame.fieldTexelX, frame.fieldTexelY);
    }
    EffectInputs(const EffectInputs&) = delete;
    EffectInputs& operator=(const EffectInputs&) = delete;

private:
    UnitTexture input_;
    UnitTexture mask_;
    UnitTexture physics_;
    std::optional<UnitTexture> motion_;
};

}  // namespace pipeline
