// The probe effect (tests/effects/probe), built by vq_add_effect into a plugin
// binary of its own and driven through plugMain as a host drives it: the
// registration's identity and the effect's parameter reach the host, and the
// frame is the picture its GLSL draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GLTestSupport.h"
#include "PluginSession.h"
#include "host/core/InputTexture.h"

namespace {

constexpr int kWidth = 16, kHeight = 8;

std::unique_ptr<ffglhost::PluginLibrary> Load(const char* path) {
    std::string error;
    std::unique_ptr<ffglhost::PluginLibrary> plugin = ffglhost::PluginLibrary::Load(path, &error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

// One frame of `session` over a solid input, which must be all one opaque colour.
void ExpectOpaqueColour(vqtest::PluginSession& session, int red, int green, int blue, const std::string& what) {
    const std::vector<uint8_t> pixels = vqtest::SolidPixels(kWidth, kHeight, 10, 200, 30, 255);
    ffglhost::InputTexture input = ffglhost::InputTexture::Create(pixels.data(), kWidth, kHeight);
    uint32_t result = ffgl::kFail;
    const std::vector<uint8_t> frame = session.Render(input, 0.0, &result);
    input.Release();
    ASSERT_EQ(result, ffgl::kSuccess) << what;
    for (size_t i = 0; i < frame.size(); i += 4) {
        EXPECT_NEAR(frame[i], red, 1) << what << " at pixel " << i / 4;
        EXPECT_NEAR(frame[i + 1], green, 1) << what << " at pixel " << i / 4;
        EXPECT_NEAR(frame[i + 2], blue, 1) << what << " at pixel " << i / 4;
        EXPECT_EQ(frame[i + 3], 255) << what << " at pixel " << i / 4;
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(ProbePlugin, ItsIdentityAndParameterComeThroughPlugMain) {
    const std::unique_ptr<ffglhost::PluginLibrary> probe = Load(VQ_PROBE_PLUGIN_PATH);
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
    const std::unique_ptr<ffglhost::PluginLibrary> probe = Load(VQ_PROBE_PLUGIN_PATH);
    ASSERT_TRUE(probe);
    vqtest::PluginSession session(*probe, kWidth, kHeight);  // reports violations when it ends
    ASSERT_TRUE(session.ok());

    // vec4( Level, 0.5, 0.25, 1.0 ); no Level sent means its default, 0.75.
    struct Case {
        const char* what;
        float level;  // negative: not sent
        int red;
    };
    const Case cases[] = {{"default Level", -1.0f, 191}, {"Level 0", 0.0f, 0}, {"Level 1", 1.0f, 255}};
    for (const Case& c : cases) {
        if (c.level >= 0.0f) session.Set("Level", c.level);
        ExpectOpaqueColour(session, c.red, 128, 64, c.what);
    }
}

// The twin (tests/effects/probe_twin) is the probe's class with a GLSL file
// of the same name: each binary must carry its own text, not whichever was
// embedded last. Both are loaded at once, as a host holds its plugins.
TEST(ProbePlugin, ATwinWithASameNamedGlslFileDrawsItsOwn) {
    vqtest::SharedContext();
    const struct {
        const char* path;
        int red, green, blue;
    } cases[] = {{VQ_PROBE_PLUGIN_PATH, 191, 128, 64},     // vec4( Level, 0.5, 0.25, 1.0 ), Level 0.75
                 {VQ_PROBE_TWIN_PLUGIN_PATH, 0, 64, 255}};  // vec4( 0.0, 0.25, 1.0, 1.0 )
    std::vector<std::unique_ptr<ffglhost::PluginLibrary>> plugins;
    for (const auto& c : cases) {
        plugins.push_back(Load(c.path));
        ASSERT_TRUE(plugins.back()) << c.path;
    }
    for (size_t i = 0; i < plugins.size(); ++i) {
        vqtest::PluginSession session(*plugins[i], kWidth, kHeight);
        ASSERT_TRUE(session.ok()) << cases[i].path;
        ExpectOpaqueColour(session, cases[i].red, cases[i].green, cases[i].blue, cases[i].path);
    }
}

}  // namespace
