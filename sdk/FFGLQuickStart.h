// The quick-start layer: a plugin that owns a parameter list, a main program
// built from its fragment text, the screen quad and the frame clock, and runs
// the per-frame sequence around its Render.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/EffectUniforms.h"
#include "sdk/FFGLPlugin.h"
#include "sdk/FrameClock.h"
#include "sdk/ScreenQuad.h"
#include "sdk/ShaderProgram.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override = default;

    // Compiles the main program, creates the quad, then Init. Any failure
    // runs DeInitGL and answers failure.
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    // Releases the main program and the quad, then Clean.
    FFResult DeInitGL() override;
    const char* GetParameterDisplay(unsigned index) override;
    FFResult SetFloatParameter(unsigned index, float value) override;
    FFResult SetTextParameter(unsigned index, const char* value) override;
    float GetFloatParameter(unsigned index) override;
    const char* GetTextParameter(unsigned index) override;
    // Tick, Update, Render; Render sets up and draws the main program.
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
    void SetSampleRate(unsigned rate) override;

    virtual FFResult Init();
    virtual void Update();
    virtual FFResult Render(ProcessOpenGLStruct* frame);
    virtual void Clean();

    const std::string& GetFragmentShaderText() const { return fragmentText_; }
    const std::string& GetVertexShaderText() const { return vertexText_; }
    const FrameClock& clock() const { return clock_; }
    // This frame's clock and beat as the standard uniforms send them.
    DefaultUniforms DefaultUniformValues() const;

protected:
    void AddParam(std::shared_ptr<Param> param) { AppendParam(std::move(param)); }
    // Display names change without notifying the host: they are in place
    // before it first asks.
    void SetParamDisplayName(size_t index, std::string displayName);
    void SetFragmentShader(std::string text) { fragmentText_ = std::move(text); }
    void SetVertexShader(std::string text) { vertexText_ = std::move(text); }

    // Standard uniforms (clock, beat, and `resolution`, the size of the
    // picture the program draws) on `program`.
    void SendDefaultUniforms(ffglex::ShaderProgram& program, float width, float height);
    // Every parameter's uniform on `program`.
    void SendParams(ffglex::ShaderProgram& program);

    ffglex::ShaderProgram shader;
    ffglex::ScreenQuad quad;

private:
    FrameClock clock_;
    std::string vertexText_;
    std::string fragmentText_;
    std::string displayText_;
};

// An effect: one input, sampled through `inputTexture` at `i_uv`.
class Effect : public Plugin {
public:
    Effect();
};

}  // namespace ffglqs
