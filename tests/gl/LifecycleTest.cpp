// Instances over their whole life on a real context: the host's GL state after
// every call, what they draw, what they leave behind, and how they share.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/CheckedHost.h"
#include "host/core/GLContext.h"
#include "host/core/GLNameCensus.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"

namespace {

using ffglhost::CheckedHost;
using ffglhost::GLNameCensus;
using ffglhost::GLObjectKind;
using ffglhost::HostFramebuffer;
using ffglhost::InputTexture;

// Takes plugin instances through instantiation, frames, a resize and teardown on live GL contexts,
// then checks the pixels drawn and the GL names in use. Calls go to one library along two routes:
// through host, whose collected violations become test failures, or straight through plugin.
// Object leaks, sharing and deletions are found by comparing two name censuses, which means
// something only when the same context is current at both captures. Tests that change the current
// context therefore change it back before they touch objects made in the earlier one. Setting
// parameter kMix to 0 makes the output equal the input, which gives the drawing checks known pixel
// values.
constexpr uint32_t kMix = 6;

// A picture with a different colour in every pixel, premultiplied.
std::vector<uint8_t> Gradient(int width, int height) {
    // Four bytes for each pixel, widened to size_t before multiplying so the product is not formed
    // in int.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Alpha runs from 200 to 255 and is set first because the three colours are capped by
            // it, as premultiplied colour must not exceed alpha. At x = 15, y = 7 alpha is 222,
            // red is min(222, 225) = 222, green is 210 and blue is 92. The cap also keeps the cast
            // in range: at x = 47 red would be 705, which a byte would wrap to 193.
            p[3] = uint8_t(200 + (x + y) % 56);
            p[0] = uint8_t(std::min<int>(p[3], x * 15));
            p[1] = uint8_t(std::min<int>(p[3], y * 30));
            p[2] = uint8_t(std::min<int>(p[3], 40 + x * 3 + y));
        }
    return pixels;
}

class Lifecycle : public ::testing::Test {
protected:
    // Runs before each test, so a test starts with the shared context current even if the one
    // before it ended in another.
    void SetUp() override { vqtest::SharedContext(); }

    ffglhost::PluginLibrary& plugin = vqtest::Plugin();
    // Built on the same library as plugin, so an instance made through one can be used through the
    // other. The fixture is new for each test, and so is this object with its list of violations.
    CheckedHost host{vqtest::Plugin()};
};

TEST_F(Lifecycle, WholeLifeKeepsTheHostContractAndLeavesNothingBehind) {
    const int width = 48, height = 27;
    const std::vector<uint8_t> pixels = Gradient(width, height);
    // The 48 x 27 content sits in 64 x 32 storage, so it covers only 0.75 of the texture's width
    // and 27/32 of its height.
    InputTexture input = InputTexture::Create(pixels.data(), width, height, 64, 32);
    HostFramebuffer output = HostFramebuffer::Create(width, height);
    ASSERT_TRUE(output.valid());
    // Taken once the test's own texture and framebuffer exist, so they belong to the baseline and
    // are not reported as left behind.
    const GLNameCensus before = GLNameCensus::Capture();

    output.Bind();
    FFInstanceID instance = host.Instantiate({0, 0, uint32_t(width), uint32_t(height)});
    ASSERT_NE(instance, nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        plugin.SetTime(instance, frame / 30.0);
        EXPECT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
    }
    // The instance shrinks to 32 x 18 between frames while the output stays 48 x 27. Whatever the
    // resize replaces has to be gone by the closing census too.
    EXPECT_EQ(host.Resize(instance, {0, 0, 32, 18}), ffgl::kSuccess);
    EXPECT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();

    // Read after Deinstantiate, so a violation during teardown is reported as well.
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    const std::vector<std::string> leaked = before.Added(GLNameCensus::Capture());
    for (const std::string& name : leaked) ADD_FAILURE() << "left behind: " << name;
    output.Release();
    input.Release();
}

// Input content, viewport and output are all 16 x 8, so one texel lands on one pixel and the bytes
// can be compared directly. The content fills only half of the 32 x 16 storage each way, so
// coordinates that ran to 1 would pull in the filling.
TEST_F(Lifecycle, MixZeroDrawsTheInputContentOnly) {
    // Hardware size above the content size: nothing outside the content
    // (filled with magenta) may reach the picture.
    const int width = 16, height = 8;
    const std::vector<uint8_t> pixels = Gradient(width, height);
    InputTexture input = InputTexture::Create(pixels.data(), width, height, 32, 16);
    HostFramebuffer output = HostFramebuffer::Create(width, height);
    output.Bind();
    // A pixel that is never drawn stays at alpha 0, far from the 200 or more that Gradient gives,
    // so it fails the comparison.
    output.Clear(0, 0, 0, 0);

    FFInstanceID instance = host.Instantiate({0, 0, uint32_t(width), uint32_t(height)});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(plugin.SetParameter(instance, kMix, 0.0f), ffgl::kSuccess);
    EXPECT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
    const std::vector<uint8_t> drawn = output.ReadPixels();
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();

    // Stops the test on a size mismatch, since the loop indexes both arrays by the length of
    // drawn.
    ASSERT_EQ(drawn.size(), pixels.size());
    // Byte i belongs to pixel i / 4, channel i % 4: byte 37 is the green of pixel 9. A difference
    // of 1 is allowed for rounding on the way through the shader.
    for (size_t i = 0; i < drawn.size(); ++i)
        ASSERT_NEAR(int(drawn[i]), int(pixels[i]), 1) << "pixel " << i / 4 << " channel " << i % 4;
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    output.Release();
    input.Release();
}

TEST_F(Lifecycle, FirstFrameWithoutConnectRuns) {
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(8, 8, 10, 20, 30, 255);
    InputTexture input = InputTexture::Create(pixels.data(), 8, 8);
    HostFramebuffer output = HostFramebuffer::Create(8, 8);
    output.Bind();
    FFInstanceID instance = plugin.InstantiateGL({0, 0, 8, 8});
    ASSERT_NE(instance, nullptr);
    // The frame holds pointers to this local and to the array below, so both must stay alive until
    // ProcessOpenGL returns.
    FFGLTextureStruct descriptor = input.descriptor();
    FFGLTextureStruct* inputs[] = {&descriptor};
    const ProcessOpenGLStruct frame{1, inputs, output.fbo()};
    EXPECT_EQ(plugin.ProcessOpenGL(instance, frame), ffgl::kSuccess);  // no code 21 before
    EXPECT_EQ(plugin.DeinstantiateGL(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    output.Release();
    input.Release();
}

TEST_F(Lifecycle, FramesWithoutAnInputFailAndDrawNothing) {
    HostFramebuffer output = HostFramebuffer::Create(8, 8);
    output.Bind();
    // Opaque green marks the untouched picture: drawing black would lower green from 255, and
    // drawing white would raise red from 0.
    output.Clear(0.0f, 1.0f, 0.0f, 1.0f);
    FFInstanceID instance = host.Instantiate({0, 0, 8, 8});
    ASSERT_NE(instance, nullptr);

    // Four ways of having no input follow: an empty list, a list whose one entry is null, a count
    // of 1 with a null list, and a descriptor with every field 0. They need separate checks in the
    // plugin, because a count of 1 alone does not make the list or its entry usable.
    EXPECT_EQ(host.Process(instance, {}, output.fbo()), ffgl::kFail);
    FFGLTextureStruct* nullInput[] = {nullptr};
    const ProcessOpenGLStruct nullEntry{1, nullInput, output.fbo()};
    EXPECT_EQ(plugin.ProcessOpenGL(instance, nullEntry), ffgl::kFail);
    const ProcessOpenGLStruct nullList{1, nullptr, output.fbo()};
    EXPECT_EQ(plugin.ProcessOpenGL(instance, nullList), ffgl::kFail);
    FFGLTextureStruct empty{0, 0, 0, 0, 0};
    FFGLTextureStruct* emptyInput[] = {&empty};
    const ProcessOpenGLStruct emptyTexture{1, emptyInput, output.fbo()};
    EXPECT_EQ(plugin.ProcessOpenGL(instance, emptyTexture), ffgl::kFail);

    // One read after all four calls is enough, as nothing clears the framebuffer between them and
    // a draw by any would still show.
    const std::vector<uint8_t> drawn = output.ReadPixels();
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    for (size_t i = 0; i < drawn.size(); i += 4) {
        ASSERT_EQ(drawn[i + 1], 255) << "pixel " << i / 4;
        ASSERT_EQ(drawn[i], 0);
    }
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    output.Release();
}

// Program names in after that before lacks: {3, 5} against {3, 5, 8} gives {8}. Both censuses must
// come from the same context, since separate contexts can use the same number for different
// programs.
std::vector<unsigned> AddedPrograms(const GLNameCensus& before, const GLNameCensus& after) {
    std::vector<unsigned> added;
    for (unsigned name : after.names(GLObjectKind::Program))
        if (!before.Contains(GLObjectKind::Program, name)) added.push_back(name);
    return added;
}

TEST_F(Lifecycle, InstancesInOneContextShareTheirPrograms) {
    // No other instance may be alive in this context here; its programs would already be in the
    // baseline and the first instance would seem to add none.
    const GLNameCensus start = GLNameCensus::Capture();
    FFInstanceID first = host.Instantiate({0, 0, 32, 32});
    ASSERT_NE(first, nullptr);
    const GLNameCensus afterFirst = GLNameCensus::Capture();
    const std::vector<unsigned> programs = AddedPrograms(start, afterFirst);
    // With an empty list the glIsProgram loops below would pass without checking anything.
    EXPECT_FALSE(programs.empty());

    FFInstanceID second = host.Instantiate({0, 0, 32, 32});
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(AddedPrograms(afterFirst, GLNameCensus::Capture()).empty()) << "the second instance compiled";

    // The instance that brought the programs in goes first, which shows that they belong to the
    // instances together: they must outlast it while the second lives and go with the last one.
    EXPECT_EQ(host.Deinstantiate(first), ffgl::kSuccess);
    for (unsigned program : programs) EXPECT_TRUE(glIsProgram(program)) << program;
    EXPECT_EQ(host.Deinstantiate(second), ffgl::kSuccess);
    for (unsigned program : programs) EXPECT_FALSE(glIsProgram(program)) << program;
    EXPECT_TRUE(start.Added(GLNameCensus::Capture()).empty());
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

TEST_F(Lifecycle, EachContextGetsItsOwnInstanceResources) {
    FFInstanceID here = host.Instantiate({0, 0, 16, 16});
    ASSERT_NE(here, nullptr);

    ASSERT_TRUE(vqtest::SecondContext().MakeCurrent());
    // Captured after the switch, because a census of the shared context would say nothing about
    // names in this one.
    const GLNameCensus thereBefore = GLNameCensus::Capture();
    FFInstanceID there = host.Instantiate({0, 0, 16, 16});
    ASSERT_NE(there, nullptr);
    // The programs exist in this context too, compiled afresh.
    EXPECT_FALSE(AddedPrograms(thereBefore, GLNameCensus::Capture()).empty());
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(16, 16, 0, 128, 0, 255);
    InputTexture input = InputTexture::Create(pixels.data(), 16, 16);
    HostFramebuffer output = HostFramebuffer::Create(16, 16);
    output.Bind();
    EXPECT_EQ(plugin.SetParameter(there, kMix, 0.0f), ffgl::kSuccess);
    EXPECT_EQ(host.Process(there, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
    EXPECT_NEAR(int(output.ReadPixels()[1]), 128, 1);
    HostFramebuffer::Unbind();
    // Released while the second context is still current, since these names refer to its objects.
    output.Release();
    input.Release();
    EXPECT_EQ(host.Deinstantiate(there), ffgl::kSuccess);
    EXPECT_TRUE(thereBefore.Added(GLNameCensus::Capture()).empty());

    // The first instance's names belong to the shared context, so that has to be current again
    // before it is torn down.
    vqtest::SharedContext();
    EXPECT_EQ(host.Deinstantiate(here), ffgl::kSuccess);
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

// A host that tears an instance down with another output's context current.
// The numbers of the instance's names are in use there too (the second
// instance's programs, the host's own objects); none of them is deleted and
// that context's instance draws on as before. The torn-down instance's names
// stay with its own context, which lives to the end of the process here so
// its key never comes back for another.
TEST_F(Lifecycle, DeinstantiateInAnotherContextDeletesNothingThere) {
    static std::unique_ptr<ffglhost::GLContext> itsOwn = ffglhost::GLContext::Create();
    ASSERT_TRUE(itsOwn && itsOwn->MakeCurrent());
    FFInstanceID stray = host.Instantiate({0, 0, 16, 16});
    ASSERT_NE(stray, nullptr);

    ASSERT_TRUE(vqtest::SecondContext().MakeCurrent());
    const std::vector<uint8_t> pixels = Gradient(16, 16);
    InputTexture input = InputTexture::Create(pixels.data(), 16, 16);
    HostFramebuffer output = HostFramebuffer::Create(16, 16);
    output.Bind();
    FFInstanceID there = host.Instantiate({0, 0, 16, 16});
    ASSERT_NE(there, nullptr);
    EXPECT_EQ(plugin.SetParameter(there, kMix, 0.0f), ffgl::kSuccess);
    // Used before and after the stray teardown with the same input and settings, so the pictures
    // can be compared for exact equality.
    auto draw = [&] {
        EXPECT_EQ(host.Process(there, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
        return output.ReadPixels();
    };
    const std::vector<uint8_t> before = draw();
    // Only removals matter here: a name listed now and missing after the next call was deleted in
    // the wrong context.
    const GLNameCensus namesBefore = GLNameCensus::Capture();

    EXPECT_EQ(host.Deinstantiate(stray), ffgl::kSuccess);
    for (const std::string& name : namesBefore.Removed(GLNameCensus::Capture())) ADD_FAILURE() << "deleted " << name;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(draw(), before) << "frame " << frame << " after";

    EXPECT_EQ(host.Deinstantiate(there), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    output.Release();
    input.Release();
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
    vqtest::SharedContext();
}

// A host that instantiates before it has a context current is refused; that
// refusal is not kept, so the next instantiation, with a context, works.
TEST_F(Lifecycle, InstantiateWithoutAContextIsRefusedThenWorksWithOne) {
    ffglhost::GLContext::ClearCurrent();
    EXPECT_EQ(plugin.InstantiateGL({0, 0, 16, 16}), nullptr);
    // Needed before the texture and framebuffer are made as well as for the second instantiation,
    // as they are GL objects too.
    vqtest::SharedContext();
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(16, 16, 0, 128, 0, 255);
    InputTexture input = InputTexture::Create(pixels.data(), 16, 16);
    HostFramebuffer output = HostFramebuffer::Create(16, 16);
    output.Bind();
    FFInstanceID instance = host.Instantiate({0, 0, 16, 16});
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(plugin.SetParameter(instance, kMix, 0.0f), ffgl::kSuccess);
    EXPECT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess);
    // Reading back the input's green of 128 shows that the instance really draws after the earlier
    // refusal, beyond merely being non-null.
    EXPECT_NEAR(int(output.ReadPixels()[1]), 128, 1);
    EXPECT_EQ(host.Deinstantiate(instance), ffgl::kSuccess);
    HostFramebuffer::Unbind();
    output.Release();
    input.Release();
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

}  // namespace
