// Everything a careless or broken host can send: values no parameter expects,
// indices past the table, times that run backwards or leap, viewports from
// nothing to the largest the context allows, odd input textures. For each:
// no crash, no GL error, the host's state untouched, a finite premultiplied
// picture (or failure with nothing drawn where nothing can be drawn), and a
// picture again once the host behaves.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "StressSupport.h"
#include "host/core/InputTexture.h"
#include "host/core/PluginLibrary.h"

namespace {

using ffglhost::InputTexture;
using ffglhost::PluginLibrary;
using vqstress::Measure;
using vqstress::Memory;
using vqstress::StressInstance;

// Wide and flat: the smallest fields, so each of the many frames is quick.
constexpr int kWidth = 120, kHeight = 4;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Opaque on the left two thirds, transparent on the right.
std::vector<uint8_t> Picture(int width, int height) {
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 2 / 3; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 9), p[2] = 90, p[3] = 255;
        }
    return pixels;
}

bool AnyOpaque(const std::vector<float>& pixels) {
    for (size_t i = 3; i < pixels.size(); i += 4)
        if (pixels[i] > 0.5f) return true;
    return false;
}

class BadHostInput : public ::testing::Test {
protected:
    void SetUp() override {
        vqtest::SharedContext();
        const std::vector<uint8_t> pixels = Picture(kWidth, kHeight);
        input = InputTexture::Create(pixels.data(), kWidth, kHeight);
        // Holds the shared programs, so each case's instance starts quickly.
        holder = std::make_unique<StressInstance>(plugin, kWidth, kHeight);
    }
    void TearDown() override {
        holder.reset();
        input.Release();
    }

    // A few frames of sane input after the bad one: the picture comes back.
    void ExpectRecovery(StressInstance& instance, const std::string& what, double from) {
        instance.SetViewport(kWidth, kHeight, true);
        for (int frame = 0; frame < 3; ++frame) {
            plugin.SetTime(instance.instance(), from + (frame + 1) / 30.0);
            ASSERT_EQ(instance.Frame(input, what + ", then sane input"), ffgl::kSuccess);
        }
        EXPECT_TRUE(AnyOpaque(instance.lastOutput())) << what << ": the picture did not come back";
    }

    const PluginLibrary& plugin = vqtest::Plugin();
    InputTexture input;
    std::unique_ptr<StressInstance> holder;
};

// Every parameter, with debris off and on (the debris passes read several
// parameters themselves): non-finite values are refused, finite ones of any
// size draw.
TEST_F(BadHostInput, EveryParameterTakesAnyValue) {
    struct Value {
        float value;
        uint32_t expected;
    };
    const Value values[] = {{kNaN, ffgl::kFail}, {kInf, ffgl::kFail},   {-kInf, ffgl::kFail},     {-1.0f, ffgl::kSuccess},
                            {-1e6f, ffgl::kSuccess}, {1e6f, ffgl::kSuccess}, {3.0e38f, ffgl::kSuccess}, {-3.0e38f, ffgl::kSuccess}};
    for (bool debris : {false, true}) {
        for (uint32_t index = 0; index < plugin.NumParameters(); ++index) {
            const std::string name = plugin.ParameterName(index);
            StressInstance instance(plugin, kWidth, kHeight);
            ASSERT_TRUE(instance.ok());
            if (debris) {
                instance.Set("Scope", 1.0f);
                instance.Set("Material", 9.0f);  // Sparks
                instance.Set("Debris", 1.0f);
            }
            double t = 1.0;
            for (const Value& v : values) {
                const std::string what = (debris ? "with debris, " : "") + name + " = " + std::to_string(v.value);
                EXPECT_EQ(plugin.SetParameter(instance.instance(), index, v.value), v.expected) << what;
                plugin.SetTime(instance.instance(), t += 1.0 / 30.0);
                EXPECT_EQ(instance.Frame(input, what), ffgl::kSuccess);
            }
            plugin.SetParameter(instance.instance(), index, plugin.ParameterDefaultFloat(index));
            ExpectRecovery(instance, (debris ? "with debris, " : "") + name, t);
        }
    }
}

// Indices past the table and option values between or beyond the options.
TEST_F(BadHostInput, IndicesAndOptionValues) {
    StressInstance instance(plugin, kWidth, kHeight);
    ASSERT_TRUE(instance.ok());
    const uint32_t count = plugin.NumParameters();
    for (uint32_t index : {count, count + 1, 1000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_EQ(plugin.SetParameter(instance.instance(), index, 0.5f), ffgl::kFail) << index;
        EXPECT_TRUE(PluginLibrary::IsFail(plugin.GetParameter(instance.instance(), index))) << index;
        EXPECT_EQ(plugin.ParameterDisplay(instance.instance(), index), nullptr) << index;
        EXPECT_EQ(plugin.SetElementValueFloat(instance.instance(), index, 0, 1.0f), ffgl::kFail) << index;
    }
    EXPECT_EQ(plugin.SetElementValueFloat(instance.instance(), uint32_t(ffglhost::ParameterIndex(plugin, "Material")),
                                          0xFFFFFFFFu, 1.0f),
              ffgl::kFail);
    const std::pair<const char*, float> options[] = {
        {"Material", 2.5f},     {"Material", 11.49f},  {"Material", 11.5f},  {"Material", 250.0f},
        {"Material", -3.0f},    {"Render_Scale", 1.5f}, {"Render_Scale", 2.49f}, {"Render_Scale", 7.0f},
        {"Mask_Source", 0.5f},  {"Mask_Source", 5.0f},  {"Scope", 0.5f},       {"Motion_Mode", 0.5f},
        {"Motion_Mode", 9.0f},  {"Debris", 1.0f},
    };
    double t = 1.0;
    for (const auto& [name, value] : options) {
        const std::string what = std::string(name) + " = " + std::to_string(value);
        EXPECT_EQ(instance.Set(name, value), ffgl::kSuccess) << what;
        plugin.SetTime(instance.instance(), t += 1.0 / 30.0);
        EXPECT_EQ(instance.Frame(input, what), ffgl::kSuccess);
    }
}

// Host times: none yet, not a number, negative, backwards, leaping ahead.
TEST_F(BadHostInput, HostTimes) {
    struct Case {
        const char* what;
        std::vector<double> times;  // set before successive frames
        uint32_t lastExpected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"frames before any time is set", {}, ffgl::kSuccess},
        {"not a number", {1.0, nan}, ffgl::kFail},
        {"infinite", {1.0, inf}, ffgl::kFail},
        {"minus infinity", {1.0, -inf}, ffgl::kFail},
        {"negative", {-5.0, -4.9}, ffgl::kSuccess},
        {"backwards", {10.0, 5.0, 4.0}, ffgl::kSuccess},
        {"leaping 1e9 s", {1.0, 1.0 + 1e9, 1.0 + 2e9}, ffgl::kSuccess},
        {"leaping back 1e9 s", {1e9, 1.0}, ffgl::kSuccess},
        {"huge", {1e300, -1e300}, ffgl::kSuccess},
    };
    for (const Case& c : cases) {
        StressInstance instance(plugin, kWidth, kHeight);
        ASSERT_TRUE(instance.ok());
        for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(instance.Frame(input, c.what), ffgl::kSuccess) << c.what;
        for (size_t i = 0; i < c.times.size(); ++i) {
            const uint32_t answer = plugin.SetTime(instance.instance(), c.times[i]);
            if (i + 1 == c.times.size()) {
                EXPECT_EQ(answer, c.lastExpected) << c.what;
            }
            EXPECT_EQ(instance.Frame(input, c.what), ffgl::kSuccess) << c.what;
        }
        EXPECT_EQ(plugin.SetBeatInfo(instance.instance(), float(nan), 0.5f), ffgl::kFail);
        EXPECT_EQ(plugin.SetBeatInfo(instance.instance(), -120.0f, 7.5f), ffgl::kSuccess);
        EXPECT_EQ(instance.Frame(input, std::string(c.what) + ", odd beat"), ffgl::kSuccess);
        ExpectRecovery(instance, c.what, 2e9 + 10.0);
    }
}

// Viewports from nothing to the largest the context allows, given at
// instantiation and by resizing; the framebuffer stays small.
TEST_F(BadHostInput, Viewports) {
    GLint largest[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, largest);
    struct Case {
        int width, height;
        uint32_t expected;
    };
    const Case cases[] = {{0, 0, ffgl::kFail},       {0, 1080, ffgl::kFail}, {1920, 0, ffgl::kFail},
                          {1, 1, ffgl::kSuccess},    {1, 4096, ffgl::kSuccess}, {4096, 1, ffgl::kSuccess},
                          {largest[0], largest[1], ffgl::kSuccess}};
    for (bool resize : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(resize ? "resized to " : "made at ") + std::to_string(c.width) + "x" +
                                     std::to_string(c.height);
            StressInstance instance = resize ? StressInstance(plugin, kWidth, kHeight)
                                             : StressInstance(plugin, kWidth, kHeight, c.width, c.height);
            ASSERT_TRUE(instance.ok()) << what;
            instance.SetViewport(c.width, c.height, resize);
            plugin.SetTime(instance.instance(), 1.0);
            EXPECT_EQ(instance.Frame(input, what), c.expected) << what;
            ExpectRecovery(instance, what, 1.0);
        }
    }
}

// Input textures: content inside a larger allocation, a single texel, none,
// and content claimed larger than the allocation.
TEST_F(BadHostInput, InputTextures) {
    const std::vector<uint8_t> pixels = Picture(kWidth, kHeight);
    InputTexture padded = InputTexture::Create(pixels.data(), kWidth, kHeight, 64, 32);
    const uint8_t one[4] = {200, 100, 50, 255};
    InputTexture single = InputTexture::Create(one, 1, 1);
    FFGLTextureStruct overclaimed = input.descriptor();
    overclaimed.Width = 2 * kWidth;
    overclaimed.Height = 3 * kHeight;
    struct Case {
        const char* what;
        std::vector<FFGLTextureStruct> inputs;
        uint32_t expected;
    };
    const Case cases[] = {
        {"content inside a larger texture", {padded.descriptor()}, ffgl::kSuccess},
        {"a 1 x 1 input", {single.descriptor()}, ffgl::kSuccess},
        {"no input", {}, ffgl::kFail},
        {"content larger than the texture", {overclaimed}, ffgl::kSuccess},
        {"two inputs", {input.descriptor(), single.descriptor()}, ffgl::kSuccess},
    };
    for (const Case& c : cases) {
        StressInstance instance(plugin, kWidth, kHeight);
        ASSERT_TRUE(instance.ok());
        plugin.SetTime(instance.instance(), 1.0);
        EXPECT_EQ(instance.Frame(c.inputs, c.what), c.expected) << c.what;
        ExpectRecovery(instance, c.what, 1.0);
    }
    padded.Release();
    single.Release();
}

// Input handles that are not a 2D texture with content: each frame answers
// FF_FAIL with nothing drawn and no GL error, whether the handle is the
// instance's first or replaces a good one, and a good handle brings the
// picture back.
TEST_F(BadHostInput, InputHandlesThatAreNotTwoDimensionalTextures) {
    auto made = [](GLenum target) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        const std::vector<uint8_t> texels(size_t(kWidth) * kHeight * 2 * 4, 128);
        if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY)
            glTexImage3D(target, 0, GL_RGBA8, kWidth, kHeight, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        else if (target != GL_NONE)
            glTexImage2D(target, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glBindTexture(target, 0);
        return name;
    };
    GLuint deleted = made(GL_TEXTURE_2D);
    glDeleteTextures(1, &deleted);
    GLuint unbound = 0;
    glGenTextures(1, &unbound);
    GLuint empty = 0;
    glGenTextures(1, &empty);
    glBindTexture(GL_TEXTURE_2D, empty);
    glBindTexture(GL_TEXTURE_2D, 0);
    struct Case {
        const char* what;
        GLuint handle;
    };
    const Case cases[] = {
        {"a rectangle texture", made(GL_TEXTURE_RECTANGLE)},
        {"a 3D texture", made(GL_TEXTURE_3D)},
        {"a 2D array texture", made(GL_TEXTURE_2D_ARRAY)},
        {"a deleted texture", deleted},
        {"a name never generated", 60000},
        {"a name generated but never bound", unbound},
        {"a 2D texture without storage", empty},
    };
    for (const Case& c : cases) {
        for (bool afterGood : {false, true}) {
            const std::string what = std::string(c.what) + (afterGood ? " after a good input" : " as the first input");
            StressInstance instance(plugin, kWidth, kHeight);
            ASSERT_TRUE(instance.ok());
            plugin.SetTime(instance.instance(), 1.0);
            if (afterGood) {
                ASSERT_EQ(instance.Frame(input, what + ": the good frame"), ffgl::kSuccess);
            }
            FFGLTextureStruct odd = input.descriptor();
            odd.Handle = c.handle;
            for (int frame = 0; frame < 2; ++frame) EXPECT_EQ(instance.Frame({odd}, what), ffgl::kFail) << what;
            ExpectRecovery(instance, what, 1.0);
        }
    }
    for (const Case& c : cases) {
        if (c.handle != 60000 && c.handle != deleted) glDeleteTextures(1, &c.handle);
    }
}

// The whole table leaves no GL object behind.
TEST_F(BadHostInput, NothingIsLeftBehind) {
    holder.reset();
    const Memory before = Measure();
    {
        StressInstance instance(plugin, kWidth, kHeight);
        ASSERT_TRUE(instance.ok());
        instance.Set("Material", 6.0f);
        instance.Set("Debris", 1.0f);
        instance.Set("Render_Scale", 3.0f);
        instance.SetViewport(0, 0, true);
        EXPECT_EQ(instance.Frame(input, "empty viewport"), ffgl::kFail);
        instance.SetViewport(4096, 1, true);
        EXPECT_EQ(instance.Frame(input, "4096 x 1"), ffgl::kSuccess);
        EXPECT_EQ(plugin.SetTime(instance.instance(), double(kNaN)), ffgl::kFail);
        EXPECT_EQ(instance.Frame(input, "after a NaN time"), ffgl::kSuccess);
    }
    EXPECT_EQ(Measure().glObjects, before.glObjects);
}

}  // namespace
