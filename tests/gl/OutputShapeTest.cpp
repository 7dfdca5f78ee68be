// Outputs of any shape, from an LED strip to a single pixel, and the frames
// that cannot be drawn: the plugin answers failure and leaves no GL error.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/CheckedHost.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"
#include "sdk/RenderTarget.h"

namespace {

using ffglhost::CheckedHost;
using ffglhost::HostFramebuffer;
using ffglhost::InputTexture;

class OutputShape : public ::testing::Test {
protected:
    void SetUp() override { vqtest::SharedContext(); }

    void ExpectNoViolations() {
        for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
        host.clearViolations();
    }

    ffglhost::PluginLibrary& plugin = vqtest::Plugin();
    CheckedHost host{vqtest::Plugin()};
};

// A grey opaque input comes out darkened (Darken 0.65 keeps 61 %), so a
// drawn effect is told apart from both a pass-through and an untouched
// framebuffer.
TEST_F(OutputShape, EveryShapeDrawsTheEffect) {
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{30, 1080}, {1080, 30}, {1, 4096}, {4096, 1}, {1, 1}, {2, 2048}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        const std::vector<uint8_t> grey = vqtest::SolidPixels(size.w, size.h, 128, 128, 128, 255);
        InputTexture input = InputTexture::Create(grey.data(), size.w, size.h);
        HostFramebuffer output = HostFramebuffer::Create(size.w, size.h);
        ASSERT_TRUE(output.valid());
        output.Bind();
        output.Clear(0.0f, 0.0f, 0.0f, 0.0f);
        FFInstanceID instance = host.Instantiate({0, 0, uint32_t(size.w), uint32_t(size.h)});
        ASSERT_NE(instance, nullptr);
        for (int frame = 0; frame < 2; ++frame) {
            plugin.SetTime(instance, 1.0 + frame / 30.0);
            EXPECT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
        }
        const std::vector<uint8_t> drawn = output.ReadPixels();
        EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
        HostFramebuffer::Unbind();
        ExpectNoViolations();
        for (size_t i = 0; i < drawn.size(); i += 4) {
            ASSERT_EQ(drawn[i + 3], 255) << "pixel " << i / 4;
            ASSERT_NEAR(int(drawn[i]), 78, 3) << "pixel " << i / 4;  // red carries no tint
        }
        output.Release();
        input.Release();
    }
}

// Each frame here has nothing to draw: failure, an untouched framebuffer,
// and no GL error or state change for the host.
TEST_F(OutputShape, FramesThatCannotBeDrawnFailCleanly) {
    const std::vector<uint8_t> grey = vqtest::SolidPixels(8, 8, 128, 128, 128, 255);
    InputTexture input = InputTexture::Create(grey.data(), 8, 8);
    HostFramebuffer output = HostFramebuffer::Create(8, 8);
    output.Bind();
    output.Clear(0.0f, 1.0f, 0.0f, 1.0f);
    FFInstanceID instance = host.Instantiate({0, 0, 8, 8});
    ASSERT_NE(instance, nullptr);

    struct Case {
        const char* what;
        FFGLTextureStruct texture;
        int viewportWidth, viewportHeight;
    };
    const FFGLTextureStruct good = input.descriptor();
    const Case cases[] = {
        {"empty host viewport", good, 0, 0},
        {"host viewport without height", good, 8, 0},
        {"input without content width", {0, 8, 8, 8, good.Handle}, 8, 8},
        {"input without content height", {8, 0, 8, 8, good.Handle}, 8, 8},
        {"input without hardware size", {8, 8, 0, 0, good.Handle}, 8, 8},
        {"input without a texture", {8, 8, 8, 8, 0}, 8, 8},
    };
    for (const Case& c : cases) {
        glViewport(0, 0, c.viewportWidth, c.viewportHeight);
        EXPECT_EQ(host.Process(instance, {c.texture}, output.fbo()), ffgl::kFail) << c.what;
        for (const std::string& violation : host.violations()) ADD_FAILURE() << c.what << ": " << violation;
        host.clearViolations();
    }
    output.Bind();
    const std::vector<uint8_t> drawn = output.ReadPixels();
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    ExpectNoViolations();
    for (size_t i = 0; i < drawn.size(); i += 4) ASSERT_EQ(drawn[i + 1], 255) << "pixel " << i / 4;
    output.Release();
    input.Release();
}

// Targets the context cannot hold are refused before GL sees them.
TEST_F(OutputShape, TargetsBeyondTheTextureLimitAreRefusedWithoutAGLError) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    while (glGetError() != GL_NO_ERROR) {
    }
    const int sizes[][2] = {{maxSize + 1, 16}, {16, maxSize + 1}, {0, 16}, {16, -1}};
    for (const auto& size : sizes) {
        ffglex::RenderTarget target;
        EXPECT_FALSE(target.Create(size[0], size[1], GL_RGBA16F)) << size[0] << "x" << size[1];
        EXPECT_FALSE(target.Exists());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << size[0] << "x" << size[1];
    }
}

}  // namespace
