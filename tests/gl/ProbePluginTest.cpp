// The probe effect (tests/effects/probe), built by vq_add_effect into a plugin
// binary of its own and driven through plugMain as a host drives it: the
// registration's identity and the effect's parameter reach the host, and the
// frame is the picture its GLSL draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "host/CheckedHost.h"
#include "host/HostFramebuffer.h"
#include "host/InputTexture.h"

namespace {

std::unique_ptr<ffglhost::PluginLibrary> LoadProbe() {
    std::string error;
    std::unique_ptr<ffglhost::PluginLibrary> probe = ffglhost::PluginLibrary::Load(VQ_PROBE_PLUGIN_PATH, &error);
    EXPECT_TRUE(probe) << error;
    return probe;
}

TEST(ProbePlugin, ItsIdentityAndParameterComeThroughPlugMain) {
    const std::unique_ptr<ffglhost::PluginLibrary> probe = LoadProbe();
    ASSERT_TRUE(probe);
    const PluginInfoStruct* info = probe->GetInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "VQPB");
    EXPECT_EQ(std::string(info->PluginName, 16), std::string("VQ Probe\0\0\0\0\0\0\0\0", 16));
    ASSERT_GE(probe->NumParameters(), 1u);
    EXPECT_STREQ(probe->ParameterName(0), "Level");
    EXPECT_FLOAT_EQ(probe->ParameterDefaultFloat(0), 0.75f);
}

TEST(ProbePlugin, DrawsTheColourOfItsGlsl) {
    vqtest::SharedContext();
    const std::unique_ptr<ffglhost::PluginLibrary> probe = LoadProbe();
    ASSERT_TRUE(probe);
    constexpr int kWidth = 16, kHeight = 8;
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(kWidth, kHeight, 10, 200, 30, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), kWidth, kHeight);
    ffglhost::HostFramebuffer output = ffglhost::HostFramebuffer::Create(kWidth, kHeight);
    ffglhost::CheckedHost host(*probe);
    output.Bind();
    const FFInstanceID instance = host.Instantiate({0, 0, uint32_t(kWidth), uint32_t(kHeight)});
    ASSERT_NE(instance, nullptr);

    // vec4( Level, 0.5, 0.25, 1.0 ); no Level sent means its default, 0.75.
    struct Case {
        const char* what;
        float level;  // negative: not sent
        int red;
    };
    const Case cases[] = {{"default Level", -1.0f, 191}, {"Level 0", 0.0f, 0}, {"Level 1", 1.0f, 255}};
    for (const Case& c : cases) {
        if (c.level >= 0.0f) {
            ASSERT_EQ(probe->SetParameter(instance, 0, c.level), ffgl::kSuccess) << c.what;
        }
        ASSERT_EQ(host.Process(instance, {input.descriptor()}, output.fbo()), ffgl::kSuccess) << c.what;
        const std::vector<uint8_t> frame = output.ReadPixels();
        for (size_t i = 0; i < frame.size(); i += 4) {
            EXPECT_NEAR(frame[i], c.red, 1) << c.what << " at pixel " << i / 4;
            EXPECT_NEAR(frame[i + 1], 128, 1) << c.what << " at pixel " << i / 4;
            EXPECT_NEAR(frame[i + 2], 64, 1) << c.what << " at pixel " << i / 4;
            EXPECT_EQ(frame[i + 3], 255) << c.what << " at pixel " << i / 4;
            if (::testing::Test::HasFailure()) break;
        }
    }

    host.Deinstantiate(instance);
    ffglhost::HostFramebuffer::Unbind();
    output.Release();
    input.Release();
    for (const std::string& violation : host.violations()) ADD_FAILURE() << violation;
}

}  // namespace
