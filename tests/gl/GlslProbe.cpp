/*
 * Runs small fragment programs on the GPU and hands their output back as floats. Setters only
 * record uniforms and textures; Run applies them all, draws one screen quad into a temporary float
 * target and reads it back, so a probe can be run again with the same settings. The free functions
 * build program text around the common library and make the float textures a probe samples.
 * Everything here needs a current GL context, including the destructor.
 */
#include "GlslProbe.h"

#include <GL/glew.h>

#include "framework/SafeMath.h"
#include "framework/glsl/Texts.h"
#include "sdk/FragmentHeader.h"
#include "sdk/RenderTarget.h"
#include "sdk/ScreenQuad.h"
#include "sdk/Scoped.h"

namespace vqtest {

GlslProbe::GlslProbe(const std::string& fragment) {
    program_.Compile(ffglqs::kEffectVertexShader, fragment, "glsl probe");
}

GlslProbe::~GlslProbe() { program_.Release(); }

// Values are stored and not sent to GL, so this works before any program is bound. A name set
// twice is kept twice, and the later value wins because Run applies them in order.
GlslProbe& GlslProbe::Set(const std::string& name, std::vector<float> value) {
    floats_.emplace_back(name, std::move(value));
    return *this;
}

GlslProbe& GlslProbe::SetInt(const std::string& name, int value) {
    ints_.emplace_back(name, value);
    return *this;
}

GlslProbe& GlslProbe::Texture(const std::string& name, unsigned texture) {
    textures_.emplace_back(name, texture);
    return *this;
}

std::vector<float> GlslProbe::Run(int width, int height) {
    // Every early return hands back this full-size vector, so callers can index it even when the
    // program did not compile. The odd fill value shows that nothing was drawn.
    std::vector<float> result(size_t(width) * size_t(height) * 4, -12345.0f);
    if (!program_.IsReady()) return result;

    ffglex::RenderTarget target;
    ffglex::ScreenQuad quad;
    if (!target.Create(width, height, GL_RGBA32F) || !quad.Initialise()) return result;
    {
        // Both bindings last until the closing brace, so they end before the quad and the target
        // are released.
        ffglex::ScopedFBOBinding framebuffer(target.framebuffer());
        ffglex::ScopedShaderBinding program(program_.GetGLID());
        glViewport(0, 0, width, height);
        // These defaults go in before the recorded values, so a Set of maxUV or resolution
        // overrides them.
        program_.Set("maxUV", 1.0f, 1.0f);
        program_.Set("resolution", float(width), float(height));
        for (auto& [name, value] : floats_) {
            // The number of floats picks the uniform's type: two floats set a vec2. An empty list
            // or more than four floats is skipped silently.
            switch (value.size()) {
                case 1: program_.Set(name.c_str(), value[0]); break;
                case 2: program_.Set(name.c_str(), value[0], value[1]); break;
                case 3: program_.Set(name.c_str(), value[0], value[1], value[2]); break;
                case 4: program_.Set(name.c_str(), value[0], value[1], value[2], value[3]); break;
                default: break;
            }
        }
        for (auto& [name, value] : ints_) program_.Set(name.c_str(), value);
        for (size_t unit = 0; unit < textures_.size(); ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, textures_[unit].second);
            // A sampler takes the unit number, not the texture's name: the second recorded texture
            // is bound on unit 1 and its sampler is set to 1.
            program_.Set(textures_[unit].first.c_str(), int(unit));
        }
        quad.Draw();
        glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, result.data());
        // Clears the units used and leaves unit 0 active, so later GL code does not inherit the
        // probe's textures.
        for (size_t unit = 0; unit < textures_.size(); ++unit) {
            glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    quad.Release();
    target.Release();
    return result;
}

std::array<float, 4> GlslProbe::RunOne() {
    const std::vector<float> texel = Run(1, 1);
    return {texel[0], texel[1], texel[2], texel[3]};
}

const std::vector<std::string>& LibraryParams() {
    static const std::vector<std::string> params = {"Scope", "Mask_Source", "Luma_Key", "Inertia"};
    return params;
}

// Order matters: the uniforms must be declared before the library that reads them. kSafeMathGLSL
// is added outside the rewrite, so its own text stays as written, while the library and `tail` are
// rewritten together.
std::string CommonLibraryProgram(const std::vector<std::string>& params, const std::string& tail) {
    std::string text(ffglqs::kFragmentHeader);
    text += ffglqs::kEffectInputs;
    for (const std::string& name : params) text += "uniform float " + name + ";\n";
    text += kSafeMathGLSL;
    text += framework::RewriteSafeMath(std::string(kCommonGLSL) + tail);
    return text;
}

// `rgba` must hold width * height * 4 floats, as GL reads that many without knowing the vector's
// size.
unsigned MakeFloatTexture(int width, int height, const std::vector<float>& rgba) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    ffglex::ScopedTextureBinding bound(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, rgba.data());
    // Only level 0 is uploaded, and GL's default minifying filter expects mipmaps, so without this
    // line the texture would be incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

void DeleteTexture(unsigned texture) {
    GLuint name = texture;
    glDeleteTextures(1, &name);
}

}  // namespace vqtest
