// The picture does not depend on GL state a host leaves behind. Each row of
// the tables sets one piece of state before every call, as a host that keeps
// its own state set would, and the third frame must equal a clean run's; the
// host's raster state comes back as it was given, bindings at the defaults,
// and no GL error is left. Input textures of every common format read as the
// same picture as RGBA8.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "PluginSession.h"
#include "host/core/GLStateSnapshot.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"

namespace {

using ffglhost::GLStateSnapshot;
using ffglhost::HostFramebuffer;
using ffglhost::InputTexture;
using ffglhost::PluginLibrary;

constexpr int kWidth = 160, kHeight = 90;
constexpr int kFrames = 3;

// A premultiplied picture with colour in every channel and, with `matte`, an
// alpha matte for the person mask: opaque on the left half, fading out over
// the next sixth. Shifted by `step` so frames move.
std::vector<float> Content(int width, int height, int step, bool matte) {
    std::vector<float> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const int sx = x + 3 * step;
            p[0] = float((sx * 7) % 256) / 255.0f;
            p[1] = float((y * 11 + sx) % 256) / 255.0f;
            p[2] = 0.5f + 0.5f * std::sin(float(sx + y) * 0.1f);
            p[3] = matte ? std::clamp(float(width * 2 / 3 - x) / float(width / 6), 0.0f, 1.0f) : 1.0f;
            for (int c = 0; c < 3; ++c) p[c] *= p[3];
        }
    return rgba;
}

std::vector<uint8_t> ToBytes(const std::vector<float>& rgba) {
    std::vector<uint8_t> bytes(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) bytes[i] = uint8_t(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
    return bytes;
}

int LargestStep(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 255;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    return largest;
}

bool AnyLit(const std::vector<uint8_t>& pixels) {
    return std::any_of(pixels.begin(), pixels.end(), [](uint8_t v) { return v > 8; });
}

struct Setting {
    const char* name;
    float value;
};

// Frames are rendered with everything a frame can run: the defaults, and a
// person mask with the motion reveal and debris, so the history, reveal and
// debris passes are covered too.
const std::vector<Setting> kDefaults = {};
const std::vector<Setting> kEverything = {
    {"Scope", 1.0f}, {"Motion_Mode", 1.0f}, {"Motion", 1.0f}, {"Material", 9.0f}, {"Debris", 1.0f}};

// A host framebuffer with a depth and stencil buffer, as many hosts have.
class DepthHostFramebuffer {
public:
    DepthHostFramebuffer() : colour_(HostFramebuffer::Create(kWidth, kHeight)) {
        glGenRenderbuffers(1, &depthStencil_);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, colour_.fbo());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil_);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~DepthHostFramebuffer() {
        glDeleteRenderbuffers(1, &depthStencil_);
        colour_.Release();
    }
    // Bound with the viewport over it, colour cleared to transparent, depth
    // to 1 and stencil to 0.
    void BindCleared() const {
        colour_.Bind();
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    const HostFramebuffer& colour() const { return colour_; }

private:
    HostFramebuffer colour_;
    GLuint depthStencil_ = 0;
};

// One piece of host state: set before a call, taken off after it. `binding`
// rows set bindings, which the plugin hands back at the defaults; the others
// must come back exactly as set.
struct HostState {
    const char* what;
    std::function<void()> set;
    std::function<void()> unset;
    bool binding = false;
};

// Sampler objects and textures of the host's, on units 0..7.
struct HostObjects {
    GLuint samplers[8] = {};
    GLuint textures[8] = {};
    GLuint program = 0;
    GLuint vertexArray = 0;
    GLuint buffer = 0;
    void Make() {
        glGenSamplers(8, samplers);
        for (GLuint s : samplers) {
            glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
            glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
            glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, 4.0f);
        }
        glGenTextures(8, textures);
        const uint8_t white[4] = {255, 255, 255, 255};
        for (GLuint t : textures) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        program = glCreateProgram();
        glGenVertexArrays(1, &vertexArray);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, buffer);
        glBufferData(GL_UNIFORM_BUFFER, 256, nullptr, GL_STATIC_DRAW);
        glBindBuffer(GL_UNIFORM_BUFFER, 0);
    }
    void Release() {
        glDeleteSamplers(8, samplers);
        glDeleteTextures(8, textures);
        glDeleteProgram(program);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteBuffers(1, &buffer);
    }
};

std::vector<HostState> HostStates(const HostObjects& objects) {
    auto on = [](GLenum cap) { return [cap] { glEnable(cap); }; };
    auto off = [](GLenum cap) { return [cap] { glDisable(cap); }; };
    return {
        {"blend SRC_ALPHA, ONE_MINUS_SRC_ALPHA",
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
         },
         [] {
             glDisable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ZERO);
         }},
        {"blend ONE, ONE reverse-subtract",
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ONE);
             glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
         },
         [] {
             glDisable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ZERO);
             glBlendEquation(GL_FUNC_ADD);
         }},
        {"blend on draw buffer 1 only", [] { glEnablei(GL_BLEND, 1); }, [] { glDisablei(GL_BLEND, 1); }},
        {"depth test on, depth buffer cleared to 0",
         [] {
             glClearDepth(0.0);
             glClear(GL_DEPTH_BUFFER_BIT);
             glClearDepth(1.0);
             glEnable(GL_DEPTH_TEST);
         },
         off(GL_DEPTH_TEST)},
        {"stencil test EQUAL 1",
         [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_EQUAL, 1, 0xFF);
         },
         [] {
             glDisable(GL_STENCIL_TEST);
             glStencilFunc(GL_ALWAYS, 0, 0xFF);
         }},
        {"cull face on, front face CW",
         [] {
             glEnable(GL_CULL_FACE);
             glFrontFace(GL_CW);
         },
         [] {
             glDisable(GL_CULL_FACE);
             glFrontFace(GL_CCW);
         }},
        {"rasterizer discard", on(GL_RASTERIZER_DISCARD), off(GL_RASTERIZER_DISCARD)},
        {"scissor 32 x 24",
         [] {
             glEnable(GL_SCISSOR_TEST);
             glScissor(0, 0, 32, 24);
         },
         [] {
             glDisable(GL_SCISSOR_TEST);
             glScissor(0, 0, kWidth, kHeight);
         }},
        {"polygon mode LINE", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
         [] { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); }},
        {"colour mask G and A off", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
         [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }},
        {"colour logic op XOR",
         [] {
             glEnable(GL_COLOR_LOGIC_OP);
             glLogicOp(GL_XOR);
         },
         [] {
             glDisable(GL_COLOR_LOGIC_OP);
             glLogicOp(GL_COPY);
         }},
        {"alpha to coverage, polygon smooth",
         [] {
             glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
             glEnable(GL_POLYGON_SMOOTH);
         },
         [] {
             glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
             glDisable(GL_POLYGON_SMOOTH);
         }},
        {"sampler objects on units 0..7 (nearest, mirrored, lod bias 4)",
         [&objects] {
             for (GLuint unit = 0; unit < 8; ++unit) glBindSampler(unit, objects.samplers[unit]);
         },
         [] {
             for (GLuint unit = 0; unit < 8; ++unit) glBindSampler(unit, 0);
         }},
        {"sRGB framebuffer, pixel store, primitive restart, point size, depth clamp, dither, clip distance",
         [] {
             glEnable(GL_FRAMEBUFFER_SRGB);
             glPixelStorei(GL_PACK_ALIGNMENT, 1);
             glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 7);
             glEnable(GL_PRIMITIVE_RESTART);
             glPointSize(5.0f);
             glEnable(GL_DEPTH_CLAMP);
             glDisable(GL_DITHER);
             glEnable(GL_CLIP_DISTANCE0);
         },
         [] {
             glDisable(GL_FRAMEBUFFER_SRGB);
             glPixelStorei(GL_PACK_ALIGNMENT, 4);
             glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
             glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
             glDisable(GL_PRIMITIVE_RESTART);
             glPointSize(1.0f);
             glDisable(GL_DEPTH_CLAMP);
             glEnable(GL_DITHER);
             glDisable(GL_CLIP_DISTANCE0);
         }},
        {"its program, vertex array, active unit 5, textures on units 0..7",
         [&objects] {
             for (GLuint unit = 0; unit < 8; ++unit) {
                 glActiveTexture(GL_TEXTURE0 + unit);
                 glBindTexture(GL_TEXTURE_2D, objects.textures[unit]);
             }
             glActiveTexture(GL_TEXTURE5);
             glUseProgram(objects.program);
             glBindVertexArray(objects.vertexArray);
         },
         [] {
             for (GLuint unit = 0; unit < 8; ++unit) {
                 glActiveTexture(GL_TEXTURE0 + unit);
                 glBindTexture(GL_TEXTURE_2D, 0);
             }
             glActiveTexture(GL_TEXTURE0);
             glUseProgram(0);
             glBindVertexArray(0);
         },
         true},
    };
}

class DirtyHost : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::SharedContext();
        for (int step = 0; step < kFrames; ++step) {
            const std::vector<uint8_t> pixels = ToBytes(Content(kWidth, kHeight, step, true));
            inputs.push_back(InputTexture::Create(pixels.data(), kWidth, kHeight));
        }
        objects.Make();
    }
    void TearDown() override {
        for (InputTexture& input : inputs) input.Release();
        objects.Release();
    }

    // The last of kFrames frames with `state` set before every call (none
    // for the clean run). Failures name `what`.
    std::vector<uint8_t> Run(const std::vector<Setting>& settings, const HostState* state) {
        const std::string what = state ? state->what : "clean";
        const DepthHostFramebuffer output;
        output.BindCleared();
        const FFInstanceID instance = plugin.InstantiateGL({0, 0, kWidth, kHeight});
        EXPECT_NE(instance, nullptr) << what;
        if (!instance) return {};
        for (const Setting& setting : settings)
            EXPECT_EQ(plugin.SetParameter(instance, uint32_t(vqtest::ParamIndex(setting.name)), setting.value),
                      ffgl::kSuccess);
        std::vector<uint8_t> pixels;
        const GLStateSnapshot defaults = GLStateSnapshot::Capture();
        for (int frame = 0; frame < kFrames; ++frame) {
            plugin.SetTime(instance, 1.0 + frame / 30.0);
            output.BindCleared();
            if (state) state->set();
            const GLStateSnapshot given = GLStateSnapshot::Capture();
            FFGLTextureStruct texture = inputs[size_t(frame)].descriptor();
            FFGLTextureStruct* textures[1] = {&texture};
            ProcessOpenGLStruct process{};
            process.numInputTextures = 1;
            process.inputTextures = textures;
            process.HostFBO = output.colour().fbo();
            EXPECT_EQ(plugin.ProcessOpenGL(instance, process), ffgl::kSuccess) << what;
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << what;
            const GLStateSnapshot after = GLStateSnapshot::Capture();
            // Raster state as given; bindings at the contract's defaults.
            for (const std::string& line : (state && state->binding ? defaults : given).Differences(after))
                ADD_FAILURE() << what << ": " << line;
            if (state) state->unset();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            pixels = output.colour().ReadPixels();
        }
        output.colour().Bind();
        EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
        HostFramebuffer::Unbind();
        return pixels;
    }

    const PluginLibrary& plugin = vqtest::Plugin();
    std::vector<InputTexture> inputs;
    HostObjects objects;
};

TEST_F(DirtyHost, StateTheHostLeavesDoesNotReachThePicture) {
    for (const std::vector<Setting>* settings : {&kDefaults, &kEverything}) {
        const std::vector<uint8_t> clean = Run(*settings, nullptr);
        ASSERT_TRUE(AnyLit(clean));
        for (const HostState& state : HostStates(objects)) {
            const std::vector<uint8_t> dirty = Run(*settings, &state);
            EXPECT_EQ(LargestStep(clean, dirty), 0)
                << state.what << (settings == &kDefaults ? ", defaults" : ", person, reveal and debris");
        }
    }
}

// An input texture as a host may hand it over: its storage, and the texture
// parameters it comes with.
struct InputForm {
    const char* what;
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    std::function<void()> parameters;  // on the bound texture, after the upload
    int hardwareScale = 1;             // storage this many times the declared size
    // The RGBA8 texture's minifying filter when the form's reads as another.
    GLint referenceMinFilter = GL_LINEAR;
};

// The content as each form stores it: RGBA floats, channels dropped or
// reordered, sRGB-encoded for the sRGB format. What the plugin should see
// is `Expected`: the content with the dropped channels at GL's defaults.
std::vector<float> Stored(const InputForm& form, const std::vector<float>& rgba) {
    std::vector<float> out;
    const size_t texels = rgba.size() / 4;
    auto encode = [](float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; };
    for (size_t i = 0; i < texels; ++i) {
        const float* p = &rgba[i * 4];
        switch (form.format) {
            case GL_RED: out.push_back(p[0]); break;
            case GL_RGB: out.insert(out.end(), {p[0], p[1], p[2]}); break;
            case GL_BGRA: out.insert(out.end(), {p[2], p[1], p[0], p[3]}); break;
            default:
                if (form.internalFormat == GL_SRGB8_ALPHA8)
                    out.insert(out.end(), {encode(p[0]), encode(p[1]), encode(p[2]), p[3]});
                else
                    out.insert(out.end(), {p[0], p[1], p[2], p[3]});
        }
    }
    return out;
}

std::vector<float> Expected(const InputForm& form, std::vector<float> rgba) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
        if (form.format == GL_RED) rgba[i + 1] = rgba[i + 2] = 0.0f;
        if (form.format == GL_RED || form.format == GL_RGB) rgba[i + 3] = 1.0f;
    }
    return rgba;
}

// Uploads `form` of the content; the texture's name, or 0.
GLuint MakeInput(const InputForm& form, const std::vector<float>& rgba) {
    const int scale = form.hardwareScale;
    const std::vector<float> stored = Stored(form, rgba);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(form.internalFormat), kWidth * scale, kHeight * scale, 0,
                 form.format == GL_BGRA ? GL_RGBA : form.format, GL_FLOAT, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, form.format == GL_BGRA ? GL_RGBA : form.format, GL_FLOAT,
                    stored.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    if (form.parameters) form.parameters();
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

TEST_F(DirtyHost, EveryInputFormatReadsAsRgba8) {
    auto swizzleRB = [] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    };
    // GL's own default for a new texture: a mipmap filter, with level 0 only.
    auto mipmapFilter = [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR); };
    auto linearMipmapFilter = [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); };
    // Each mipmap filter reads as its base-level form: NEAREST_MIPMAP_…
    // minifies as NEAREST does, LINEAR_MIPMAP_… as LINEAR.
    const InputForm forms[] = {
        {"RGBA16F", GL_RGBA16F, GL_RGBA, GL_FLOAT, {}},
        {"RGBA32F", GL_RGBA32F, GL_RGBA, GL_FLOAT, {}},
        {"RGBA16", GL_RGBA16, GL_RGBA, GL_FLOAT, {}},
        {"SRGB8_ALPHA8", GL_SRGB8_ALPHA8, GL_RGBA, GL_FLOAT, {}},
        {"RGB8", GL_RGB8, GL_RGB, GL_FLOAT, {}},
        {"R8", GL_R8, GL_RED, GL_FLOAT, {}},
        {"RGB10_A2", GL_RGB10_A2, GL_RGBA, GL_FLOAT, {}},
        {"RGBA8 in storage twice the declared size", GL_RGBA8, GL_RGBA, GL_FLOAT, {}, 2},
        {"BGRA with swizzle", GL_RGBA8, GL_BGRA, GL_FLOAT, swizzleRB},
        {"NEAREST_MIPMAP_LINEAR with level 0 only", GL_RGBA8, GL_RGBA, GL_FLOAT, mipmapFilter, 1, GL_NEAREST},
        {"LINEAR_MIPMAP_LINEAR with level 0 only", GL_RGBA8, GL_RGBA, GL_FLOAT, linearMipmapFilter},
    };
    // Opaque content that RGBA8 holds exactly, so the forms differ only in
    // how they are read (with a matte, RGB10_A2's two alpha bits would).
    std::vector<float> content;
    for (uint8_t byte : ToBytes(Content(kWidth, kHeight, 0, false))) content.push_back(float(byte) / 255.0f);
    for (const InputForm& form : forms) {
        const std::vector<uint8_t> reference = ToBytes(Expected(form, content));
        InputTexture rgba8 = InputTexture::Create(reference.data(), kWidth, kHeight);
        glBindTexture(GL_TEXTURE_2D, rgba8.name());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, form.referenceMinFilter);
        glBindTexture(GL_TEXTURE_2D, 0);
        const GLuint texture = MakeInput(form, content);
        FFGLTextureStruct other = rgba8.descriptor();
        other.Handle = texture;
        other.HardwareWidth = uint32_t(kWidth * form.hardwareScale);
        other.HardwareHeight = uint32_t(kHeight * form.hardwareScale);
        std::vector<uint8_t> pictures[2];
        for (int i = 0; i < 2; ++i) {
            vqtest::PluginSession session(kWidth, kHeight);
            ASSERT_TRUE(session.ok());
            for (int frame = 0; frame < 2; ++frame)
                pictures[i] = session.Render(i == 0 ? rgba8.descriptor() : other, 1.0 + frame / 30.0);
        }
        EXPECT_TRUE(AnyLit(pictures[0])) << form.what;
        EXPECT_LE(LargestStep(pictures[0], pictures[1]), 4) << form.what;
        glDeleteTextures(1, &texture);
        rgba8.Release();
    }
}

}  // namespace
