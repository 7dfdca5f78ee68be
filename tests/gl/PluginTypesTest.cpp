// A source and a mixer, built as the shipped effect is (tests/effects/source,
// tests/effects/mixer), driven through plugMain as a host drives each type: a
// source with no input texture, a mixer with two of different sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "host/core/CheckedHost.h"
#include "host/core/HostFramebuffer.h"
#include "host/core/InputTexture.h"

namespace {

using ffglhost::PluginLibrary;

// A function that returns a value cannot use ASSERT, so a failed load is recorded with its error
// text and comes back as null; callers assert the pointer before using it.
std::unique_ptr<PluginLibrary> Load(const char* path) {
    std::string error;
    std::unique_ptr<PluginLibrary> plugin = PluginLibrary::Load(path, &error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// Call this after the instance is gone, so that violations from Deinstantiate are counted too.
void ExpectNoViolations(const ffglhost::CheckedHost& host) {
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

// What a host reads to decide how many inputs to give.
TEST(PluginTypes, EachTypeTellsTheHostItsInputs) {
    const struct {
        const char* path;
        uint32_t type;
        uint32_t inputs;
    } cases[] = {{VQ_PROBE_PLUGIN_PATH, ffgl::kPluginTypeEffect, 1},
                 {VQ_SOURCE_PLUGIN_PATH, ffgl::kPluginTypeSource, 0},
                 {VQ_MIXER_PLUGIN_PATH, ffgl::kPluginTypeMixer, 2}};
    vqtest::SharedContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::unique_ptr<PluginLibrary> plugin = Load(c.path);
        ASSERT_TRUE(plugin);
        // No CheckedHost stands in between here, so the test itself pairs Initialise with
        // Deinitialise and InstantiateGL with DeinstantiateGL.
        ASSERT_EQ(plugin->Initialise(), ffgl::kSuccess);
        ASSERT_NE(plugin->GetInfo(), nullptr);
        EXPECT_EQ(plugin->GetInfo()->PluginType, c.type);
        // Equal minimum and maximum make the input count fixed: a mixer answers 2 to both, a
        // source 0.
        EXPECT_EQ(plugin->GetCapability(ffgl::kCapMinInputFrames), c.inputs);
        EXPECT_EQ(plugin->GetCapability(ffgl::kCapMaxInputFrames), c.inputs);
        FFInstanceID instance = plugin->InstantiateGL({0, 0, 8, 8});
        ASSERT_NE(instance, nullptr);
        // The loop runs one index past the last input on purpose. For the mixer, inputs 0 and 1
        // must answer 1 and input 2 must answer kFail; for the source, input 0 already fails.
        for (uint32_t input = 0; input <= c.inputs; ++input)
            EXPECT_EQ(plugin->GetInputStatus(instance, input), input < c.inputs ? 1u : ffgl::kFail) << input;
        EXPECT_EQ(plugin->DeinstantiateGL(instance), ffgl::kSuccess);
        EXPECT_EQ(plugin->Deinitialise(), ffgl::kSuccess);
    }
}

TEST(PluginTypes, ASourceDrawsWithNoInput) {
    vqtest::SharedContext();
    const std::unique_ptr<PluginLibrary> source = Load(VQ_SOURCE_PLUGIN_PATH);
    ASSERT_TRUE(source);
    constexpr int kWidth = 16, kHeight = 8;
    ffglhost::HostFramebuffer output = ffglhost::HostFramebuffer::Create(kWidth, kHeight);
    ffglhost::CheckedHost host(*source);
    output.Bind();
    const FFInstanceID instance = host.Instantiate({0, 0, uint32_t(kWidth), uint32_t(kHeight)});
    ASSERT_NE(instance, nullptr);
    // Parameter 0 is the Level in the formula below; at 1.0 it makes blue exactly 255.
    ASSERT_EQ(source->SetParameter(instance, 0, 1.0f), ffgl::kSuccess);
    ASSERT_EQ(host.Process(instance, {}, output.fbo()), ffgl::kSuccess);

    // vec4( i_uv.x, i_uv.y, Level, 1.0 ) at each pixel's centre.
    const std::vector<uint8_t> frame = output.ReadPixels();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &frame[size_t(y * kWidth + x) * 4];
            // Pixel centres never reach 0 or 1: red runs from 0.5 / 16 * 255 = 8.0 in the first
            // column to 15.5 / 16 * 255 = 247.0 in the last. Reading at pixel corners would be off
            // by about 8 levels, well beyond the tolerance of 1.
            EXPECT_NEAR(p[0], (x + 0.5) / kWidth * 255.0, 1.0) << x << "," << y;
            EXPECT_NEAR(p[1], (y + 0.5) / kHeight * 255.0, 1.0) << x << "," << y;
            EXPECT_EQ(p[2], 255) << x << "," << y;
            EXPECT_EQ(p[3], 255) << x << "," << y;
            // One wrong pixel ends the test instead of filling the log with up to 128 of them.
            if (::testing::Test::HasFailure()) return;
        }

    host.Deinstantiate(instance);
    ffglhost::HostFramebuffer::Unbind();
    output.Release();
    ExpectNoViolations(host);
}

// The second input is smaller than the output and sits in a larger texture
// whose remainder is magenta: a mixer that ignored its content area would
// show it.
TEST(PluginTypes, AMixerBlendsTwoInputsOfTheirOwnSizes) {
    vqtest::SharedContext();
    const std::unique_ptr<PluginLibrary> mixer = Load(VQ_MIXER_PLUGIN_PATH);
    ASSERT_TRUE(mixer);
    constexpr int kWidth = 16, kHeight = 8;
    const std::vector<uint8_t> red = vqtest::SolidPixels(kWidth, kHeight, 200, 0, 0, 255);
    // Premultiplied: blue equal to alpha is full blue at 100 / 255 opacity.
    const std::vector<uint8_t> blue = vqtest::SolidPixels(6, 3, 0, 0, 100, 100);
    ffglhost::InputTexture first = ffglhost::InputTexture::Create(red.data(), kWidth, kHeight);
    // The content fills only 6/16 of the texture's width and 3/16 of its height, so texture
    // coordinates have to be scaled by those fractions to stay inside it.
    ffglhost::InputTexture second = ffglhost::InputTexture::Create(blue.data(), 6, 3, 16, 16);
    ffglhost::HostFramebuffer output = ffglhost::HostFramebuffer::Create(kWidth, kHeight);
    ffglhost::CheckedHost host(*mixer);
    output.Bind();
    const FFInstanceID instance = host.Instantiate({0, 0, uint32_t(kWidth), uint32_t(kHeight)});
    ASSERT_NE(instance, nullptr);

    // Each channel, alpha included, is a linear blend of the two inputs. At 0.5, red is (200 + 0)
    // / 2 = 100, blue (0 + 100) / 2 = 50 and alpha (255 + 100) / 2 = 177.5, for which the
    // tolerance of 1 admits both 177 and 178.
    const struct {
        float mix;
        int r, b, a;
    } cases[] = {{0.0f, 200, 0, 255}, {1.0f, 0, 100, 100}, {0.5f, 100, 50, 178}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mix);
        ASSERT_EQ(mixer->SetParameter(instance, 0, c.mix), ffgl::kSuccess);
        ASSERT_EQ(host.Process(instance, {first.descriptor(), second.descriptor()}, output.fbo()), ffgl::kSuccess);
        const std::vector<uint8_t> frame = output.ReadPixels();
        for (size_t i = 0; i < frame.size(); i += 4) {
            EXPECT_NEAR(frame[i], c.r, 1) << "pixel " << i / 4;
            EXPECT_EQ(frame[i + 1], 0) << "pixel " << i / 4;
            EXPECT_NEAR(frame[i + 2], c.b, 1) << "pixel " << i / 4;
            EXPECT_NEAR(frame[i + 3], c.a, 1) << "pixel " << i / 4;
            // This leaves only the pixel loop. The failure flag belongs to the whole test, so
            // after one bad case the later ones stop at their first pixel.
            if (::testing::Test::HasFailure()) break;
        }
    }
    // One input is not a mixer's frame: refused, within the contract.
    EXPECT_EQ(host.Process(instance, {first.descriptor()}, output.fbo()), ffgl::kFail);

    host.Deinstantiate(instance);
    ffglhost::HostFramebuffer::Unbind();
    output.Release();
    first.Release();
    second.Release();
    ExpectNoViolations(host);
}

}  // namespace
