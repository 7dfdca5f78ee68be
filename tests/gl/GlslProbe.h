// A small harness for GLSL behaviour tests: compiles a fragment program with
// the effect vertex program, draws it once into a float target and reads the
// results back, so a test can check what a function returns on the real GL.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "sdk/ShaderProgram.h"

namespace vqtest {

class GlslProbe {
public:
    // `fragment` is a complete program that writes fragColor.
    explicit GlslProbe(const std::string& fragment);
    ~GlslProbe();
    GlslProbe(const GlslProbe&) = delete;
    GlslProbe& operator=(const GlslProbe&) = delete;

    bool compiled() const { return program_.IsReady(); }

    // Uniform values applied at every Run (floats; 1 to 4 components).
    GlslProbe& Set(const std::string& name, std::vector<float> value);
    GlslProbe& SetInt(const std::string& name, int value);
    // Binds `texture` (GL_TEXTURE_2D) to the sampler `name`, each on its own unit.
    GlslProbe& Texture(const std::string& name, unsigned texture);

    // Draws into a width × height RGBA32F target with resolution = its size
    // and maxUV = (1, 1) unless set. Four floats per texel, bottom row first.
    std::vector<float> Run(int width, int height);
    // The first texel of a 1 × 1 run.
    std::array<float, 4> RunOne();

private:
    ffglex::ShaderProgram program_;
    std::vector<std::pair<std::string, std::vector<float>>> floats_;
    std::vector<std::pair<std::string, int>> ints_;
    std::vector<std::pair<std::string, unsigned>> textures_;
};

// A fragment program as the main program is laid out: the effect header, one
// float uniform per name in `params`, the guarded maths and the common library
// through the safe-math rewrite, then `tail` (which brings its own main()).
std::string CommonLibraryProgram(const std::vector<std::string>& params, const std::string& tail);

// The parameter uniforms the common library reads.
const std::vector<std::string>& LibraryParams();

// An RGBA32F texture of width × height texels (four floats each, bottom row
// first), linear and clamped like the pipeline's field targets. The caller
// deletes it with DeleteTexture.
unsigned MakeFloatTexture(int width, int height, const std::vector<float>& rgba);
void DeleteTexture(unsigned texture);

}  // namespace vqtest
